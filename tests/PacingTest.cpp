// Clock pacing: where each wait ends, how a stall is caught up, how a stop
// ends a wait, and which priority a run gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "FakeClock.h"
#include "process/RealTime.h"
#include "programming/BusyWait.h"
#include "programming/ClockWaiter.h"
#include "waveform/PacingReport.h"

namespace {

bool NeverStop() { return false; }

struct Schedule {
  const char* name;
  std::int64_t psPerIteration;
  std::vector<std::int32_t> waits;
  std::int64_t sleepLateNs;
  std::vector<std::int64_t> deadlines;  // after the run's start, which is the first look at the clock
  std::vector<std::int64_t> targets;    // each wait's own length, which the pacing report holds phases to
};

class Deadlines : public ::testing::TestWithParam<Schedule> {};

TEST_P(Deadlines, FollowTheSumOfTargetsAndNeverCutAShortPhase) {
  FakeClock clock(GetParam().sleepLateNs);
  ClockWaiter waiter(clock, GetParam().psPerIteration, NeverStop);
  for (const std::int32_t iterations : GetParam().waits) waiter.Wait(iterations);
  constexpr std::int64_t kStart = 1000;
  std::vector<std::int64_t> deadlines;
  for (const std::int64_t d : waiter.Deadlines()) deadlines.push_back(d - kStart);
  EXPECT_EQ(deadlines, GetParam().deadlines);
  EXPECT_EQ(waiter.Targets(), GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Deadlines,
    ::testing::Values(
        // 200 ms then 3 ms at 2 ns an iteration.
        Schedule{"SumOfTargets", 2000, {100000000, 1500000}, 0, {200000000, 203000000}, {200000000, 3000000}},
        // The sleep ends 1.5 ms late: the 2 us pulse after it still lasts 2 us from its
        // real edge, and the long rest after that keeps its deadline on the schedule.
        Schedule{"ShortPhaseFromItsRealEdge",
                 2000,
                 {100000000, 1000, 100000000},
                 1500000,
                 {200000000, 200505000, 400002000},
                 {200000000, 2000, 200000000}},
        // 2.5 ns an iteration: 2500002.5 ns a phase; the sum is kept exactly, not each phase rounded.
        Schedule{"NoDriftFromRounding",
                 2500,
                 {1000001, 1000001, 1000001},
                 0,
                 {2500002, 5000005, 7500007},
                 {2500002, 2500002, 2500002}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Stall {
  const char* name;
  std::vector<std::int32_t> waits;  // at 1 ns an iteration
  std::int64_t stallAtNs;           // after the start; in the spin at the end of a phase, so its write is late
  std::int64_t stallNs;
  std::vector<double> phasesMs;  // what each phase really lasts
};

class CatchUp : public ::testing::TestWithParam<Stall> {};

// After a stall the run catches up at most 1 % of each phase: no phase is
// ever shorter than its target less 1 %, so the stall shifts the rest.
TEST_P(CatchUp, NeverTakesMoreThanOnePercentOfAPhase) {
  FakeClock clock(0);
  clock.stallAtNs = 1000 + GetParam().stallAtNs;
  clock.stallNs = GetParam().stallNs;
  ClockWaiter waiter(clock, 1000, NeverStop);
  std::vector<double> phasesMs;
  std::int64_t edge = 1000;  // the first look
  for (const std::int32_t iterations : GetParam().waits) {
    waiter.Wait(iterations);
    phasesMs.push_back(static_cast<double>(clock.Peek() - edge) / 1e6);
    edge = clock.Peek();
  }
  ASSERT_EQ(phasesMs.size(), GetParam().phasesMs.size());
  for (std::size_t i = 0; i < phasesMs.size(); ++i)
    EXPECT_NEAR(phasesMs[i], GetParam().phasesMs[i], 0.005) << "phase " << i;
}

constexpr std::int32_t k100Ms = 100000000;
constexpr std::int32_t k20Us = 20000;

INSTANTIATE_TEST_SUITE_P(
    Table, CatchUp,
    ::testing::Values(
        Stall{"None", {k100Ms, k100Ms, k100Ms, k100Ms}, -1000, 0, {100, 100, 100, 100}},
        Stall{"InTheFirstPhase",
              {k100Ms, k100Ms, k100Ms, k100Ms, k100Ms, k100Ms},
              99500000,
              3000000,
              {102.5, 99, 99, 99.5, 100, 100}},
        Stall{"InAMiddlePhase",
              {k100Ms, k100Ms, k100Ms, k100Ms, k100Ms, k100Ms},
              299500000,
              3000000,
              {100, 100, 102.5, 99, 99, 99.5}},
        Stall{"InTheLastPhase", {k100Ms, k100Ms, k100Ms}, 299500000, 3000000, {100, 100, 102.5}},
        // A long stall is not caught up by squeezing: the rest of the run is shifted.
        Stall{"LongerThanTheRunCanCatchUp", {k100Ms, k100Ms, k100Ms, k100Ms}, 99500000, 40000000, {139.5, 99, 99, 99}},
        // A short phase is spun whole from its real edge, whatever came before.
        Stall{"BeforeAShortPhase", {k100Ms, k20Us, k100Ms}, 99500000, 3000000, {102.5, 0.020, 99}}),
    [](const auto& info) { return std::string(info.param.name); });

std::atomic<bool> stopAsked{false};
bool StopAsked() { return stopAsked.load(); }

// A stop asked during a long phase ends the wait within a few milliseconds,
// whether it comes in a sleep or in the spin at the end.
// The counted loop starts on a cache line, so no edit elsewhere that moves
// it can make it straddle a line or a page and change every pulse's length.
TEST(BusyWait, StartsOnACacheLineWhereverTheLinkerPutsIt) {
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&BusyWait) % 64, 0u);
}

TEST(ClockWaiterStop, EndsALongPhaseWithinTenMilliseconds) {
  for (const std::int64_t stopAt : {std::int64_t{1000000}, std::int64_t{420000000}, std::int64_t{999500000}}) {
    FakeClock clock(0);
    stopAsked = false;
    clock.onLook = [&](std::int64_t now) {
      if (now >= 1000 + stopAt) stopAsked = true;
    };
    ClockWaiter waiter(clock, 1000, StopAsked);
    waiter.Wait(1000000000);  // one second
    EXPECT_TRUE(stopAsked) << stopAt;
    EXPECT_LE(clock.Peek() - 1000 - stopAt, ClockWaiter::kStopLookNs + 2000) << stopAt;
  }
}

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
