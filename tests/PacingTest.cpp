// Clock pacing: where each wait ends, and which priority a run gets.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeClock.h"
#include "app/RealTime.h"
#include "programming/ClockWaiter.h"
#include "waveform/PacingReport.h"

namespace {

struct Schedule {
  const char* name;
  std::int64_t psPerIteration;
  std::vector<std::int32_t> waits;
  std::int64_t sleepLateNs;
  std::vector<std::int64_t> deadlines;  // after the run's start, which is the first look at the clock
  std::vector<std::int64_t> sleeps;     // likewise
};

class Deadlines : public ::testing::TestWithParam<Schedule> {};

TEST_P(Deadlines, FollowTheSumOfTargetsAndNeverCutAShortPhase) {
  FakeClock clock(GetParam().sleepLateNs);
  ClockWaiter waiter(clock, GetParam().psPerIteration);
  for (const std::int32_t iterations : GetParam().waits) waiter.Wait(iterations);
  constexpr std::int64_t kStart = 1000;
  std::vector<std::int64_t> deadlines, sleeps;
  for (const std::int64_t d : waiter.Deadlines()) deadlines.push_back(d - kStart);
  for (const std::int64_t s : clock.sleeps) sleeps.push_back(s - kStart);
  EXPECT_EQ(deadlines, GetParam().deadlines);
  EXPECT_EQ(sleeps, GetParam().sleeps);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Deadlines,
    ::testing::Values(
        // 200 ms then 3 ms at 2 ns an iteration; each slept to 1 ms before its deadline.
        Schedule{"SumOfTargets", 2000, {100000000, 1500000}, 0, {200000000, 203000000}, {199000000, 202000000}},
        // The sleep ends 1.5 ms late: the 2 us pulse after it still lasts 2 us from its
        // real edge, and the long rest after that keeps its absolute deadline.
        Schedule{"ShortPhaseFromItsRealEdge",
                 2000,
                 {100000000, 1000, 100000000},
                 1500000,
                 {200000000, 200504000, 400002000},
                 {199000000, 399002000}},
        // 2.5 ns an iteration: 2500002.5 ns a phase; the sum is kept exactly, not each phase rounded.
        Schedule{"NoDriftFromRounding",
                 2500,
                 {1000001, 1000001, 1000001},
                 0,
                 {2500002, 5000005, 7500007},
                 {1500002, 4000005, 6500007}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Grant {
  const char* name;
  bool kernel;
  bool rtkit;
  bool memory;
  Scheduling::Kind kind;
  int priority;
  const char* says;
};

class PriorityChoice : public ::testing::TestWithParam<Grant> {};

TEST_P(PriorityChoice, TakesTheFirstWayGrantedAndSaysWhichOne) {
  int rtkitAsked = 0;
  const SchedulingWays ways{[&](int priority) { return GetParam().kernel && priority == 20; },
                            [&]() -> Result<int> {
                              ++rtkitAsked;
                              return GetParam().rtkit ? Result<int>(15) : Result<int>::Failure("refused");
                            },
                            [&] { return GetParam().memory; }};
  const Scheduling got = TakeRealTimePriority(ways);
  EXPECT_EQ(got.kind, GetParam().kind);
  EXPECT_EQ(got.priority, GetParam().priority);
  EXPECT_EQ(rtkitAsked, GetParam().kernel ? 0 : 1);
  EXPECT_EQ(got.Describe(), GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PriorityChoice,
    ::testing::Values(
        Grant{"Kernel", true, true, true, Scheduling::Kind::Kernel, 20,
              "paced by the clock at real-time priority (SCHED_FIFO 20); memory locked"},
        Grant{"Rtkit", false, true, false, Scheduling::Kind::Rtkit, 15,
              "paced by the clock at real-time priority through rtkit (SCHED_RR 15); memory not locked"},
        Grant{"Neither", false, false, false, Scheduling::Kind::Normal, 0,
              "paced by the clock at normal priority: real-time priority needs root, CAP_SYS_NICE, an RLIMIT_RTPRIO "
              "for this user or rtkit; under load expect writes a few milliseconds late; memory not locked"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lateness of 1 to 100 us, latest first: the percentiles are of the sorted
// figures, not of the order the writes came in.
TEST(PacingFigures, PercentilesAreOfTheSortedLateness) {
  std::vector<std::int64_t> stamps{0}, deadlines, targets;
  for (std::int64_t late = 100; late >= 1; --late) {
    deadlines.push_back(static_cast<std::int64_t>(deadlines.size() + 1) * 1000000);
    stamps.push_back(deadlines.back() + late * 1000);
    targets.push_back(1000000);
  }
  const PacingFigures figures = MeasurePacing(stamps, deadlines, targets, 500000);
  EXPECT_DOUBLE_EQ(figures.latenessP50Us, 50);
  EXPECT_DOUBLE_EQ(figures.latenessP99Us, 99);
  EXPECT_DOUBLE_EQ(figures.latenessMaxUs, 100);
}

}  // namespace
