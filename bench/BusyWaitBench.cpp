#include <benchmark/benchmark.h>

#include "programming/BusyWait.h"
#include "programming/ProgramDevice.h"
#include "usb_adapter/MpsseStream.h"
#include "waveform/RecordingPort.h"

namespace {

// Cost of one loop iteration: the figure that turns loop counts into time.
void BM_BusyWait(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) BusyWait(n);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_iteration"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BusyWait)->Arg(1000)->Arg(1000000)->Arg(30000000);

// Everything a run does besides waiting: building the frame and every write,
// into a port that costs nothing. Set against the run's waits this shows
// the run's time is its waits.
class NoWait final : public Waiter {
 public:
  void Wait(std::int32_t iterations) override { total += iterations; }
  std::int64_t total = 0;
};

class NullPort final : public PortWriter {
 public:
  PortAccess Access(std::int32_t) const override { return PortAccess::Ready(); }
  WriteStatus WriteByte(std::int32_t, std::uint8_t value) override {
    benchmark::DoNotOptimize(value);
    return WriteStatus::Done();
  }
};

// The settings with the most pulses.
TProgrammingSettings Highest() {
  TProgrammingSettings s;
  s.Weekday = 7;
  s.DayOfMonth = 31;
  s.Month = 12;
  s.Year = 2020;
  s.Hour = 23;
  s.Minute = 59;
  s.Key1 = 9;
  s.Key2 = 9;
  s.KeyMode = 5;
  s.RelayMode = 2;
  s.ResetMode = 2;
  return s;
}

void BM_RunWithoutWaits(benchmark::State& state) {
  const TProgrammingSettings s = Highest();
  NullPort port;
  NoWait wait;
  SystemClock clock;  // the run stamps each write: its cost is part of this
  for (auto _ : state) {
    wait.total = 0;
    benchmark::DoNotOptimize(ProgramDevice(s, 0x378, port, wait, clock));
  }
  state.counters["waited_iterations"] = static_cast<double>(wait.total);
}
BENCHMARK(BM_RunWithoutWaits);

// A USB adapter's run: the whole frame built into its MPSSE command stream
// (the host's only work besides handing it over), at the highest settings
// and the delay factor given, with the stream's size and length on the chip.
void BM_MpsseStream(benchmark::State& state) {
  TProgrammingSettings s = Highest();
  s.DelayFactor = static_cast<std::int32_t>(state.range(0));
  std::size_t bytes = 0;
  std::int64_t chipNs = 0;
  for (auto _ : state) {
    MpsseStream stream(2000);
    benchmark::DoNotOptimize(ProgramDevice(s, 0, stream, stream, stream));
    bytes = stream.Bytes().size();
    chipNs = stream.NowNs();
  }
  state.counters["stream_bytes"] = static_cast<double>(bytes);
  state.counters["chip_seconds"] = static_cast<double>(chipNs) / 1e9;
}
BENCHMARK(BM_MpsseStream)->Arg(kMinDelayFactor)->Arg(kMaxDelayFactor);

}  // namespace

BENCHMARK_MAIN();
