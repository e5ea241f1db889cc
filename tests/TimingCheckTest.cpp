// Every run holds its phases against their targets: which phases make a run
// disturbed under each pacing, and how the user is told.
#include "waveform/TimingCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "RunOracle.h"

namespace {

const TProgrammingSettings kSettings = Settings(3, 15, 6, 2011, 13, 37, 4, 8);  // delay factor 20

// The stamps of a run whose every phase lasted its iterations times nsPerIteration,
// but phase `changed`, which lasted `by` ns more (or less).
std::vector<std::int64_t> Stamps(double nsPerIteration, std::size_t changed = SIZE_MAX, std::int64_t by = 0) {
  const std::vector<FramePulse> frame = BuildFrame(kSettings);
  std::vector<std::int64_t> stamps{5000};
  for (std::size_t phase = 0; phase < 2 * frame.size(); ++phase) {
    const PulseForm form = FormOf(frame[phase / 2].shape);
    const double iterations = 20.0 * (phase % 2 == 0 ? form.on : form.off);
    stamps.push_back(stamps.back() + std::llround(iterations * nsPerIteration) + (phase == changed ? by : 0));
  }
  return stamps;
}

struct Case {
  const char* name;
  std::optional<std::int64_t> psPerIteration;  // clock pacing's reference; none: counted
  double nsPerIteration;                       // what the run really took
  std::size_t changed;
  std::int64_t by;
  double tolerance;
  std::vector<std::size_t> disturbed;
};

class Phases : public ::testing::TestWithParam<Case> {};

TEST_P(Phases, AreDisturbedPastTheTolerance) {
  const Case& c = GetParam();
  const TimingCheck check = CheckRunTiming(BuildFrame(kSettings), 20, Stamps(c.nsPerIteration, c.changed, c.by),
                                           c.psPerIteration, c.tolerance);
  std::vector<std::size_t> disturbed;
  for (const PhaseTiming& p : check.disturbed) disturbed.push_back(p.phase);
  EXPECT_EQ(disturbed, c.disturbed);
}

// At 2 ns an iteration phase 0 is the lead-in separator's 40 us level,
// phase 1 its 1080 ms rest, phase 6 the level of the first count pulse
// (60 ms), the last phase the final pulse's rest (640 ms).
constexpr std::size_t kLast = 2 * (28 + 13 + 37 + 15 + 6 + 11 + 3 + 4 + 8) - 1;
constexpr std::optional<std::int64_t> kClock = 2000;
constexpr std::optional<std::int64_t> kCounted = std::nullopt;

INSTANTIATE_TEST_SUITE_P(Table, Phases,
                         ::testing::Values(Case{"ClockOnTime", kClock, 2.0, SIZE_MAX, 0, 10, {}},
                                           Case{"ClockStallInTheFirstLongPhase", kClock, 2.0, 1, 120000000, 10, {1}},
                                           Case{"ClockStallInAMiddlePhase", kClock, 2.0, 6, 9300000, 10, {6}},
                                           // The rest after the final pulse only delays the closing level,
                                           // which stands for ever after: held to its least alone.
                                           Case{"ClockStallInTheLastPhase", kClock, 2.0, kLast, 70000000, 10, {}},
                                           Case{"ClockLastPhaseShort", kClock, 2.0, kLast, -70000000, 10, {kLast}},
                                           Case{"ClockExactlyAtTheTolerance", kClock, 2.0, 6, 6000000, 10, {}},
                                           Case{"ClockJustPastTheTolerance", kClock, 2.0, 6, 6000001, 10, {6}},
                                           Case{"ClockShortJustPastTheTolerance", kClock, 2.0, 6, -6000001, 10, {6}},
                                           Case{"ClockAWiderTolerance", kClock, 2.0, 6, 9300000, 20, {}},
                                           // Every phase 5 % long: a slow PC's clock pacing is still within 10 %.
                                           Case{"ClockAllSlightlyLong", kClock, 2.1, SIZE_MAX, 0, 10, {}},
                                           // A 40 us strobe is judged by its stretch: 100 us is allowed, more is not,
                                           // and shorter never happens to it.
                                           Case{"StrobeStretchedAtTheAllowance", kClock, 2.0, 0, 100000, 10, {}},
                                           Case{"StrobeStretchedPastTheAllowance", kClock, 2.0, 0, 100001, 10, {0}},
                                           // A strobe a slow PC's loop ran faster than the run's median (200 us
                                           // made 50 us) is not judged by the long phases' rule.
                                           Case{"StrobeRunFasterThanTheMedian", kCounted, 10.0, 0, -150000, 10, {}},
                                           // Counted pacing holds phases against the run's own median time per
                                           // iteration: a PC twice as slow is no disturbance, a stall is.
                                           Case{"CountedOnAnyPC", kCounted, 4.3, SIZE_MAX, 0, 10, {}},
                                           Case{"CountedStallInAMiddlePhase", kCounted, 4.3, 6, 30000000, 10, {6}},
                                           Case{"CountedExactlyAtTheTolerance", kCounted, 2.0, 6, 6000000, 10, {}},
                                           Case{"CountedJustPastTheTolerance", kCounted, 2.0, 6, 6000002, 10, {6}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisturbedRun, NamesTheWorstPhaseItsLengthsAndWhatToDo) {
  TimingCheck check = CheckRunTiming(BuildFrame(kSettings), 20, Stamps(2.0, 8, 9300000), kClock, 10);
  EXPECT_EQ(DisturbedRunMessage(BuildFrame(kSettings), check, 10),
            "The run was sent whole, but its timing was disturbed: the level of hour's count pulse 2 lasted 69.300 ms "
            "against 60.000 ms (+15.5 %, past the 10 % allowed). The device may have misread it and should be "
            "programmed again.");

  std::vector<std::int64_t> stamps = Stamps(2.0, 8, 9300000);
  for (std::size_t i = 1; i < stamps.size(); ++i) stamps[i] += 200000;  // and the first strobe 200 us long
  check = CheckRunTiming(BuildFrame(kSettings), 20, stamps, kClock, 10);
  EXPECT_EQ(DisturbedPhaseText(BuildFrame(kSettings), check, 10),
            "the level of lead-in's separator lead-in pulse lasted 240.0 us against 40.0 us (+500.0 %, past the "
            "100.0 us a short phase may be stretched; 2 phases in all were off their length)");
}

}  // namespace
