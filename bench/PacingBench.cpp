// The same frame paced both ways, idle and beside two CPU-bound programs:
// how late each write comes against its deadline, how far the long phases
// stray, the shortest short pulse, the CPU time a run takes, and the phases
// the run's own timing check finds off their length; beside it the host's
// own wake-up lateness at the same priority and load, and the run's
// lateness as a multiple of it. Deadlines are those of the reference PC
// (2 ns a loop iteration) for every variant.
//   pacing_bench [runs] [margin us]   (real-time priority needs root or CAP_SYS_NICE)
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "programming/BusyWait.h"
#include "programming/ClockWaiter.h"
#include "programming/ProgramDevice.h"
#include "waveform/PacingReport.h"
#include "waveform/RecordingPort.h"
#include "waveform/TimingCheck.h"

namespace {

constexpr std::int64_t kReferencePs = 2000;

// The deadlines and targets a run of these waits has at the reference
// time per iteration, started at startNs: for a run paced by counting.
void ReferenceSchedule(const std::vector<std::int32_t>& waits, std::int64_t picosecondsPerIteration,
                       std::int64_t startNs, std::vector<std::int64_t>& deadlinesNs,
                       std::vector<std::int64_t>& targetsNs) {
  std::int64_t elapsedPs = 0;
  for (const std::int32_t iterations : waits) {
    const std::int64_t lengthPs = iterations > 0 ? iterations * picosecondsPerIteration : 0;
    elapsedPs += lengthPs;
    deadlinesNs.push_back(startNs + elapsedPs / 1000);
    targetsNs.push_back(lengthPs / 1000);
  }
}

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

// The host's own limit, as cyclictest measures it: how late a plain
// absolute clock_nanosleep loop wakes, at the priority and beside the load
// the run has. No pacing can wake earlier than the host lets it.
PacingFigures HostWakeUps(int loops, std::int64_t intervalNs) {
  SystemClock clock;
  std::vector<std::int64_t> wakes, deadlines, targets;
  const std::int64_t start = clock.NowNs() + intervalNs;
  for (int i = 0; i < loops; ++i) {
    const std::int64_t deadline = start + i * intervalNs;
    const timespec until{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    wakes.push_back(clock.NowNs());
    deadlines.push_back(deadline);
    targets.push_back(intervalNs);
  }
  // MeasurePacing holds stamp i + 1 against deadline i.
  wakes.insert(wakes.begin(), start - intervalNs);
  return MeasurePacing(wakes, deadlines, targets, 0);
}

double Ratio(double ours, double host) { return host > 0 ? ours / host : 0; }

// Returns whether the run's own timing check found it disturbed.
bool Measure(Variant variant, int hogs, std::int64_t marginNs) {
  TProgrammingSettings settings;
  settings.Weekday = 1;
  settings.DayOfMonth = 1;
  settings.Month = 1;
  settings.Year = 2000;
  settings.DelayFactor = 10;

  Trace trace;
  RecordingPort port(trace);
  SystemClock clock;
  BusyWaiter busy;
  ClockWaiter paced(
      clock, kReferencePs, [] { return false; }, marginNs);
  Waits waits(variant == Variant::Counted ? static_cast<Waiter&>(busy) : static_cast<Waiter&>(paced));

  // The competitors start first, so they do not inherit real-time priority.
  const Hogs load(hogs);
  if (variant == Variant::ClockRealTime && !SetRealTime(true)) {
    std::printf("%-18s %5d hogs   (real-time priority not permitted here)\n", NameOf(variant), hogs);
    return false;
  }
  const double cpuBefore = ThreadCpuMs();
  const RunReport report = ProgramDevice(settings, 0x378, port, waits, clock);
  const double cpuMs = ThreadCpuMs() - cpuBefore;
  const PacingFigures host = HostWakeUps(1000, 1000000);
  SetRealTime(false);

  const std::vector<std::int64_t>& stamps = report.writeStampsNs;
  std::vector<std::int64_t> deadlines, targets;
  if (variant == Variant::Counted) {
    ReferenceSchedule(waits.iterations_, kReferencePs, stamps.front(), deadlines, targets);
  } else {
    deadlines = paced.Deadlines();
    targets = paced.Targets();
  }
  const PacingFigures f = MeasurePacing(stamps, deadlines, targets, marginNs);
  const std::vector<FramePulse> frame = BuildFrame(settings);
  const TimingCheck check = CheckRunTiming(frame, settings.DelayFactor, stamps,
                                           variant == Variant::Counted ? std::nullopt : std::optional(kReferencePs),
                                           kDefaultTolerancePercent, report.writeStartsNs);
  std::printf("%-18s %5d   %9.1f %9.1f %9.1f   %8.1f %8.1f   %7.2f %7.2f   %+9.2f   %8.1f (%4.1f)   %8.1f   %5zu\n",
              NameOf(variant), hogs, f.latenessP50Us, f.latenessP99Us, f.latenessMaxUs, host.latenessP50Us,
              host.latenessP99Us, Ratio(f.latenessP50Us, host.latenessP50Us),
              Ratio(f.latenessP99Us, host.latenessP99Us), f.worstLongPhasePercent, f.shortestShortUs, f.shortTargetUs,
              cpuMs, check.disturbed.size());
  std::fflush(stdout);
  return check.Disturbed();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::int64_t marginNs = argc > 2 ? std::atoll(argv[2]) * 1000 : ClockWaiter::kMarginNs;
  std::printf("%-18s %5s   %9s %9s %9s   %8s %8s   %7s %7s   %9s   %15s   %8s   %5s\n", "pacing", "hogs", "late p50",
              "p99 us", "max us", "host p50", "p99 us", "x p50", "x p99", "long dev%", "short us (tgt)", "CPU ms",
              "disturbed phases");
  int disturbed = 0, measured = 0;
  for (int run = 0; run < runs; ++run)
    for (const int hogs : {0, 2})
      for (const Variant variant : {Variant::Counted, Variant::ClockRealTime, Variant::ClockNormal}) {
        disturbed += Measure(variant, hogs, marginNs) ? 1 : 0;
        ++measured;
      }
  std::printf("runs disturbed by the run's own check (tolerance %g %%): %d of %d\n", kDefaultTolerancePercent,
              disturbed, measured);
  return 0;
}
