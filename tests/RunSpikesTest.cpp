#include "waveform/RunSpikes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "programming/Frame.h"

namespace {

using Changes = std::vector<Waveform::Change>;

// A short run as a capture in nanoseconds sees it, at 40 ns a loop
// iteration: the lead-in's separator (a 40 us strobe, a rest of 1.08 s),
// its advance pulse, one count pulse, the closing level. Its strobes bound
// the widest level its timing folds at half their length: 20 us.
constexpr std::int64_t kStrobeNs = 40'000;
constexpr std::int64_t kLeadInRestNs = 1'080'000'000;
constexpr std::int64_t kWidthNs = kStrobeNs / 2;
constexpr std::int64_t kAdvance = kStrobeNs + kLeadInRestNs;  // the lead-in's advance pulse

Changes ShortRun() {
  const std::int64_t count = kAdvance + kStrobeNs + 640'000'000;
  return {{0, kSeparatorLevel},
          {kStrobeNs, kRestLevel},
          {kAdvance, kCountLevel},
          {kAdvance + kStrobeNs, kRestLevel},
          {count, kCountLevel},
          {count + 60'000'000, kRestLevel},
          {count + 120'000'000, kClosingLevel}};
}

RunSpan Span(std::size_t begin, std::size_t leadIn, std::size_t end) {
  RunSpan span;
  span.begin = begin, span.leadIn = leadIn, span.end = end;
  return span;
}

Waveform InNanoseconds(Changes changes) {
  Waveform capture;
  capture.inNanoseconds = true;
  capture.changes = std::move(changes);
  return capture;
}

// The changes with more put in before index at.
Changes With(Changes changes, std::size_t at, const Changes& more) {
  changes.insert(changes.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
  return changes;
}

// The width a run's lead-in gives: the lead-in's strobe, its rest and the
// level after it, at the given lengths, in a capture whose first run is
// the whole capture.
struct LeadIn {
  const char* name;
  Changes changes;
  std::int64_t widthNs;
};

void PrintTo(const LeadIn& row, std::ostream* os) { *os << row.name; }

class RunFoldWidth : public ::testing::TestWithParam<LeadIn> {};

TEST_P(RunFoldWidth, IsHalfAStrobeAtTheTimingTheLeadInBounds) {
  const Waveform capture = InNanoseconds(GetParam().changes);
  EXPECT_EQ(RunFoldWidthNs(capture, Span(0, 0, capture.changes.size())), GetParam().widthNs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunFoldWidth,
    ::testing::Values(
        LeadIn{"StrobeAndRestAtOneTiming", ShortRun(), kWidthNs},
        // The level after the rest begins is all a whole rest needs.
        LeadIn{
            "NothingAfterTheRest", {{0, kSeparatorLevel}, {kStrobeNs, kRestLevel}, {kAdvance, kCountLevel}}, kWidthNs},
        // A stall stretches the rest: the strobe bounds the timing.
        LeadIn{"AStretchedRest",
               {{0, kSeparatorLevel}, {kStrobeNs, kRestLevel}, {kStrobeNs + 2 * kLeadInRestNs, kCountLevel}},
               kWidthNs},
        // A stall stretches the strobe: the rest alone bounds it, not the
        // strobe before it nor the level after it, stretched too.
        LeadIn{"AStretchedStrobe",
               {{0, kSeparatorLevel}, {2 * kStrobeNs, kRestLevel}, {2 * kStrobeNs + kLeadInRestNs, kCountLevel}},
               kWidthNs},
        LeadIn{"AStretchedStrobeAndAdvance",
               {{0, kSeparatorLevel},
                {2 * kStrobeNs, kRestLevel},
                {2 * kStrobeNs + kLeadInRestNs, kCountLevel},
                {2 * kStrobeNs + kLeadInRestNs + 500'000'000, kRestLevel}},
               kWidthNs},
        // No whole lead-in rest: nothing is folded.
        LeadIn{"TheRestNeverEnds", {{0, kSeparatorLevel}, {kStrobeNs, kRestLevel}}, 0},
        LeadIn{"NoRestAfterTheStrobe",
               {{0, kSeparatorLevel}, {kStrobeNs, kCountLevel}, {kAdvance, kRestLevel}, {kAdvance + kStrobeNs, 0x00}},
               0}),
    [](const auto& info) { return std::string(info.param.name); });

// Times past 64 bits of nanoseconds (strobes of 2^40 units of 2^24 ns)
// give the widest width there is, not one wrapped round.
TEST(RunFoldWidth, IsAsWideAsA64BitWidthHoldsPastIt) {
  Waveform capture = InNanoseconds(
      {{0, kSeparatorLevel}, {std::int64_t{1} << 40, kRestLevel}, {27001 * (std::int64_t{1} << 40), kCountLevel}});
  capture.unitFs = (std::int64_t{1} << 24) * 1'000'000;
  EXPECT_EQ(RunFoldWidthNs(capture, Span(0, 0, 3)), std::numeric_limits<std::int64_t>::max());
}

// A capture, the runs found in it, and what folding by each run's own
// timing leaves of it.
struct Folding {
  const char* name;
  Changes seen;
  std::vector<RunSpan> runs;
  Changes kept;
  std::vector<RunFold> folds;
};

void PrintTo(const Folding& row, std::ostream* os) { *os << row.name; }

class RunSpikes : public ::testing::TestWithParam<Folding> {};

TEST_P(RunSpikes, FoldByTheRunsOwnTiming) {
  const RunFolds result = FoldRunSpikes(InNanoseconds(GetParam().seen), GetParam().runs);
  ASSERT_EQ(result.waveform.changes.size(), GetParam().kept.size());
  for (std::size_t i = 0; i < GetParam().kept.size(); ++i) {
    EXPECT_EQ(result.waveform.changes[i].time, GetParam().kept[i].time) << i;
    EXPECT_EQ(result.waveform.changes[i].level, GetParam().kept[i].level) << i;
  }
  ASSERT_EQ(result.runs.size(), GetParam().folds.size());
  for (std::size_t i = 0; i < GetParam().folds.size(); ++i) {
    EXPECT_EQ(result.runs[i].leadInTime, GetParam().folds[i].leadInTime) << i;
    EXPECT_EQ(result.runs[i].widthNs, GetParam().folds[i].widthNs) << i;
    EXPECT_EQ(result.runs[i].folded, GetParam().folds[i].folded) << i;
  }
}

const std::int64_t kCountAt = ShortRun()[4].time;
const std::int64_t kClosingAt = ShortRun()[6].time;
const std::vector<RunSpan> kWholeRun{Span(0, 0, 7)};

// The short run with a separator's level of this length in the count's
// rest, 10 ms into it.
Changes SpikeInTheCountsRest(std::int64_t ns) {
  return With(ShortRun(), 6, {{kCountAt + 70'000'000, kSeparatorLevel}, {kCountAt + 70'000'000 + ns, kRestLevel}});
}

// The short run begun at from, every length twice as long.
Changes TwiceAsSlow(Changes changes, std::int64_t from) {
  for (auto& change : changes) change.time = from + 2 * change.time;
  return changes;
}

const Folding kFoldings[] = {
    Folding{"NothingToFold", ShortRun(), kWholeRun, ShortRun(), {}},
    // A spike in the count's rest, as long as the width: folded, the rest
    // around it whole.
    Folding{"ASpikeAsLongAsTheWidth", SpikeInTheCountsRest(kWidthNs), {Span(0, 0, 9)}, ShortRun(), {{0, kWidthNs, 1}}},
    Folding{"ALevelJustLongerThanTheWidth",
            SpikeInTheCountsRest(kWidthNs + 1),
            {Span(0, 0, 9)},
            SpikeInTheCountsRest(kWidthNs + 1),
            {}},
    // The lead-in's levels stay as they were, however short, so that the
    // runs are found again where they were.
    Folding{"AShortAdvanceInTheLeadIn",
            [] {
              Changes c = ShortRun();
              c[3].time = c[2].time + 10'000;
              return c;
            }(),
            kWholeRun,
            [] {
              Changes c = ShortRun();
              c[3].time = c[2].time + 10'000;
              return c;
            }(),
            {}},
    // The level right after the lead-in's advance pulse is the run's.
    Folding{"ASpikeRightAfterTheLeadIn",
            [] {
              Changes c = With(ShortRun(), 3, {{kAdvance + kStrobeNs, kSeparatorLevel}});
              c[4].time += 5'000;
              return c;
            }(),
            {Span(0, 0, 8)},
            [] {
              Changes c = ShortRun();
              c[3].time += 5'000;
              return c;
            }(),
            {{0, kWidthNs, 1}}},
    // The lines rising through a level just before the closing one.
    Folding{"ASpikeJustBeforeTheClose",
            With(ShortRun(), 6, {{kClosingAt - 10'000, kFinalLevel}}),
            {Span(0, 0, 8)},
            ShortRun(),
            {{0, kWidthNs, 1}}},
    // Without a whole lead-in rest the run folds nothing, not even a level
    // that lasts no time.
    Folding{"NoWholeLeadInRest",
            {{0, kSeparatorLevel},
             {kStrobeNs, kCountLevel},
             {kAdvance, kRestLevel},
             {kAdvance + 5'000, kCountLevel},
             {kAdvance + 5'000, kSeparatorLevel},
             {kAdvance + 60'000'000, kRestLevel},
             {kAdvance + 120'000'000, 0x00}},
            {Span(0, 0, 7)},
            {{0, kSeparatorLevel},
             {kStrobeNs, kCountLevel},
             {kAdvance, kRestLevel},
             {kAdvance + 5'000, kCountLevel},
             {kAdvance + 5'000, kSeparatorLevel},
             {kAdvance + 60'000'000, kRestLevel},
             {kAdvance + 120'000'000, 0x00}},
            {}},
    // At 2 ps an iteration (2 ns strobes) the width is 1 ns: still folds.
    Folding{"TheNarrowestWidth",
            {{0, kSeparatorLevel},
             {2, kRestLevel},
             {54'000'002, kCountLevel},
             {54'000'004, kRestLevel},
             {54'100'000, kCountLevel},
             {54'100'001, kRestLevel},
             {54'200'000, 0x00}},
            {Span(0, 0, 7)},
            {{0, kSeparatorLevel},
             {2, kRestLevel},
             {54'000'002, kCountLevel},
             {54'000'004, kRestLevel},
             {54'200'000, 0x00}},
            {{0, 1, 1}}},
    // What follows the run's end is no level of the run's: kept, however
    // short, and so is the capture's end cut in a lead-in.
    Folding{"LevelsAfterTheRun",
            With(ShortRun(), 7, {{kClosingAt + 1'000'000, kRestLevel}, {kClosingAt + 1'005'000, kClosingLevel}}),
            kWholeRun,
            With(ShortRun(), 7, {{kClosingAt + 1'000'000, kRestLevel}, {kClosingAt + 1'005'000, kClosingLevel}}),
            {}},
    Folding{"ACaptureEndingInTheLeadInsRest",
            {{0, kSeparatorLevel}, {kStrobeNs, kRestLevel}},
            {Span(0, 0, 2)},
            {{0, kSeparatorLevel}, {kStrobeNs, kRestLevel}},
            {}},
    // Two runs, each folded by its own width: the second's strobes are
    // twice as long, so its 30 us spike goes too.
    Folding{"EachRunByItsOwnTiming",
            [] {
              Changes c = SpikeInTheCountsRest(30'000);
              const Changes second = TwiceAsSlow(SpikeInTheCountsRest(15'000), kClosingAt + 3'000'000'000);
              c.insert(c.end(), second.begin(), second.end());
              return c;
            }(),
            {Span(0, 0, 9), Span(9, 9, 18)},
            [] {
              Changes c = SpikeInTheCountsRest(30'000);
              const Changes second = TwiceAsSlow(ShortRun(), kClosingAt + 3'000'000'000);
              c.insert(c.end(), second.begin(), second.end());
              return c;
            }(),
            {{kClosingAt + 3'000'000'000, 2 * kWidthNs, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Table, RunSpikes, ::testing::ValuesIn(kFoldings),
                         [](const auto& info) { return std::string(info.param.name); });

// What is left keeps the dump's own unit, and the width is in nanoseconds:
// here a unit is a microsecond.
TEST(RunSpikes, KeepTheDumpsUnit) {
  Waveform capture;
  capture.inNanoseconds = true;
  capture.unitFs = 1'000'000'000;
  for (const Waveform::Change& change : SpikeInTheCountsRest(kWidthNs))
    capture.changes.push_back({change.time / 1'000, change.level});
  const std::vector<RunSpan> runs{Span(0, 0, 9)};
  const RunFolds result = FoldRunSpikes(capture, runs);
  EXPECT_EQ(result.waveform.unitFs, capture.unitFs);
  EXPECT_TRUE(result.waveform.inNanoseconds);
  EXPECT_EQ(result.waveform.changes.size(), ShortRun().size());
  ASSERT_EQ(result.runs.size(), 1u);
  EXPECT_EQ(result.runs[0].widthNs, kWidthNs);
}

}  // namespace
