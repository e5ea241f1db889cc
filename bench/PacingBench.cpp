// The same frame paced both ways, idle and beside two CPU-bound programs:
// how late each write comes against its deadline, how far the long phases
// stray, the shortest short pulse, and the CPU time a run takes. Deadlines
// are those of the reference PC (2 ns a loop iteration) for every variant.
//   pacing_bench [runs] [margin us]   (real-time priority needs root or CAP_SYS_NICE)
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "programming/BusyWait.h"
#include "programming/ClockWaiter.h"
#include "programming/ProgramDevice.h"
#include "waveform/PacingReport.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"

namespace {

constexpr std::int64_t kReferencePs = 2000;

enum class Variant { Counted, ClockRealTime, ClockNormal };

const char* NameOf(Variant variant) {
  switch (variant) {
    case Variant::Counted: return "counted";
    case Variant::ClockRealTime: return "clock, real-time";
    case Variant::ClockNormal: return "clock, normal";
  }
  return "";
}

double ThreadCpuMs() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
}

// Two threads that spin until told to stop, as CPU-bound programs would.
class Hogs {
 public:
  explicit Hogs(int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  ~Hogs() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

bool SetRealTime(bool on) {
  const sched_param param{on ? 20 : 0};
  return pthread_setschedparam(pthread_self(), on ? SCHED_FIFO : SCHED_OTHER, &param) == 0;
}

struct Waits final : Waiter {
  explicit Waits(Waiter& spend) : spend_(spend) {}
  void Wait(std::int32_t iterations) override {
    iterations_.push_back(iterations);
    spend_.Wait(iterations);
  }
  Waiter& spend_;
  std::vector<std::int32_t> iterations_;
};

void Measure(Variant variant, int hogs, std::int64_t marginNs) {
  TProgrammingSettings settings;
  settings.Weekday = 1;
  settings.DayOfMonth = 1;
  settings.Month = 1;
  settings.Year = 2000;
  settings.DelayFactor = 10;

  Trace trace;
  std::vector<std::int64_t> stamps;
  RecordingPort port(trace, nullptr, &stamps);
  SystemClock clock;
  BusyWaiter busy;
  ClockWaiter paced(clock, kReferencePs, marginNs);
  Waits waits(variant == Variant::Counted ? static_cast<Waiter&>(busy) : static_cast<Waiter&>(paced));

  // The competitors start first, so they do not inherit real-time priority.
  const Hogs load(hogs);
  if (variant == Variant::ClockRealTime && !SetRealTime(true)) {
    std::printf("%-18s %5d hogs   (real-time priority not permitted here)\n", NameOf(variant), hogs);
    return;
  }
  const double cpuBefore = ThreadCpuMs();
  (void)ProgramDevice(settings, 0x378, port, waits);
  const double cpuMs = ThreadCpuMs() - cpuBefore;
  SetRealTime(false);

  std::vector<std::int64_t> deadlines, targets;
  if (variant == Variant::Counted) {
    ReferenceSchedule(waits.iterations_, kReferencePs, stamps.front(), deadlines, targets);
  } else {
    deadlines = paced.Deadlines();
    targets = paced.Targets();
  }
  const PacingFigures f = MeasurePacing(stamps, deadlines, targets, marginNs);
  std::printf("%-18s %5d   %10.1f %10.1f %10.1f   %+9.2f   %8.1f (%4.1f)   %9.1f\n", NameOf(variant), hogs,
              f.latenessP50Us, f.latenessP99Us, f.latenessMaxUs, f.worstLongPhasePercent, f.shortestShortUs,
              f.shortTargetUs, cpuMs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::int64_t marginNs = argc > 2 ? std::atoll(argv[2]) * 1000 : ClockWaiter::kMarginNs;
  std::printf("%-18s %5s   %10s %10s %10s   %9s   %15s   %9s\n", "pacing", "hogs", "late p50us", "p99 us", "max us",
              "long dev%", "short us (tgt)", "CPU ms");
  for (int run = 0; run < runs; ++run)
    for (const int hogs : {0, 2})
      for (const Variant variant : {Variant::Counted, Variant::ClockRealTime, Variant::ClockNormal})
        Measure(variant, hogs, marginNs);
  return 0;
}
