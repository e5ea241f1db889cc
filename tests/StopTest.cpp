// How a stop ends on every way to the wire: the lines at rest for as long as
// the frame's shortest rest at the run's pace, then at the closing level,
// wherever in the run the stop came.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FakeClock.h"
#include "MpsseOracle.h"
#include "RunOracle.h"
#include "programming/ClockWaiter.h"
#include "programming/ProgramDevice.h"
#include "usb_adapter/MpsseStream.h"
#include "wires/AdapterRun.h"

namespace {

// A level as it reached the lines, and when.
struct OnTheLines {
  std::int64_t ns;
  std::uint8_t level;
  bool operator==(const OnTheLines&) const = default;
};
using Timeline = std::vector<OnTheLines>;

// A parallel port whose lines take each byte at the moment it is written.
class TimedPort final : public PortWriter {
 public:
  TimedPort(FakeClock& clock, Timeline& lines) : clock_(clock), lines_(lines) {}
  PortAccess Access(std::int32_t) const override { return PortAccess::Ready(); }
  WriteStatus WriteByte(std::int32_t, std::uint8_t value) override {
    lines_.push_back({clock_.Peek(), value});
    return WriteStatus::Done();
  }

 private:
  FakeClock& clock_;
  Timeline& lines_;
};

// Asks for a stop at the run's look with this index (counting from 0), and
// notes the time it did.
class StopAtLook final : public RunObserver {
 public:
  StopAtLook(FakeClock& clock, std::size_t look) : clock_(clock), look_(look) {}
  bool Continue(std::size_t) override {
    if (looks_++ == look_) askedNs = clock_.Peek();
    return askedNs < 0;
  }
  bool Asked() const { return askedNs >= 0; }
  std::int64_t askedNs = -1;

 private:
  FakeClock& clock_;
  std::size_t look_;
  std::size_t looks_ = 0;
};

// A stop as the lines saw it: every level from the run's first write, and
// when the stop was asked for.
struct StopSeen {
  std::string where;
  Timeline lines;
  std::int64_t askedNs = 0;
  std::size_t writesBefore = 0;  // the run's writes that went out before it
  // Every pulse had gone out: the run's own last rest is the stop's, and the
  // run ends whole.
  bool whole = false;
};

struct StopCase {
  const char* name;
  // Every stop the way to the wire can make of a run of these settings.
  std::vector<StopSeen> (*stops)(const TProgrammingSettings& settings, std::int64_t psPerIteration);
  std::int32_t delay;
  std::int64_t psPerIteration;  // 2000 for counted loops, as FakeCountedWaiter spends them
};

// A parallel port stopped at every look a run makes, spending its waits on
// counted loops or on the clock.
template <bool kClockPaced>
std::vector<StopSeen> ParallelPortStops(const TProgrammingSettings& settings, std::int64_t psPerIteration) {
  const std::vector<FramePulse> frame = BuildFrame(settings);
  std::vector<StopSeen> seen;
  for (std::size_t look = 0; look < 2 * frame.size() + 1; ++look) {
    FakeClock clock(0);
    StopSeen stop{"look " + std::to_string(look), {}, 0, look, look == 2 * frame.size()};
    TimedPort port(clock, stop.lines);
    StopAtLook observer(clock, look);
    FakeCountedWaiter counted(clock);
    ClockWaiter paced(clock, psPerIteration, [&observer] { return observer.Asked(); });
    Waiter& wait = kClockPaced ? static_cast<Waiter&>(paced) : counted;
    if (ProgramDevice(frame, settings.DelayFactor, 0x378, port, wait, clock, &observer).outcome !=
        (stop.whole ? RunReport::Outcome::Sent : RunReport::Outcome::Stopped))
      stop.where += stop.whole ? " (not whole)" : " (not stopped)";
    stop.askedNs = observer.askedNs;
    seen.push_back(std::move(stop));
  }
  return seen;
}

// The adapter's chip, told to stop: what it plays after the purge, wherever
// in the stream the stop came, with its own cycles as the time.
std::vector<StopSeen> AdapterStops(const TProgrammingSettings& settings, std::int64_t psPerIteration) {
  AdapterStream built(psPerIteration);
  if (!BuildAdapterStream(BuildFrame(settings), settings.DelayFactor, built).ok()) return {};
  StopSeen stop{"after the purge", {}, 0, 0};
  for (const auto& [cycle, level] : PlayOnChip(StopSequence(built).bytes).levels)
    stop.lines.push_back({MpsseStream::CyclesToNs(cycle), level});
  return {stop};
}

class TheStop : public ::testing::TestWithParam<StopCase> {};

// The lines got the run up to the stop, then the rest, held at least for
// the shortest rest at the run's pace, then closing, no later than that
// after the stop (a look at the clock or two, or a chip cycle, besides).
TEST_P(TheStop, EndsAtRestHeldForTheShortestRestThenClosing) {
  const StopCase& c = GetParam();
  const TProgrammingSettings settings = Settings(1, 2, 1, 2001, 1, 0, 1, 2, 1, 1, 1, c.delay);  // a short run
  const std::int64_t holdNs = std::int64_t{kShortestOff} * c.delay * c.psPerIteration / 1000;
  std::vector<std::uint8_t> wholeRun;
  for (const TraceEvent& event : ExpectedRun(settings, 0x378))
    if (event.kind == TraceEvent::Kind::Write) wholeRun.push_back(static_cast<std::uint8_t>(event.value));
  const std::vector<StopSeen> stops = c.stops(settings, c.psPerIteration);
  ASSERT_FALSE(stops.empty());
  for (const StopSeen& stop : stops) {
    SCOPED_TRACE(stop.where);
    ASSERT_EQ(stop.lines.size(), stop.writesBefore + (stop.whole ? 1 : 2));
    for (std::size_t i = 0; i < stop.writesBefore; ++i) EXPECT_EQ(stop.lines[i].level, wholeRun[i]) << "write " << i;
    const OnTheLines rest = stop.lines[stop.lines.size() - 2], closing = stop.lines.back();
    EXPECT_EQ(rest.level, 0xFF);
    EXPECT_EQ(closing.level, 0x00);
    EXPECT_GE(closing.ns - rest.ns, holdNs - 100);  // a chip rounds to whole cycles of 33 ns
    EXPECT_LE(closing.ns - stop.askedNs, holdNs + 5000);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWire, TheStop,
                         ::testing::Values(StopCase{"ParallelCountedDelay10", ParallelPortStops<false>, 10, 2000},
                                           StopCase{"ParallelCountedDelay30", ParallelPortStops<false>, 30, 2000},
                                           StopCase{"ParallelClockDelay20", ParallelPortStops<true>, 20, 2000},
                                           StopCase{"ParallelClockFastDelay30", ParallelPortStops<true>, 30, 50},
                                           StopCase{"UsbAdapterDelay20", AdapterStops, 20, 2000},
                                           StopCase{"UsbAdapterFastDelay10", AdapterStops, 10, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
