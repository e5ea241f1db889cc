#include "waveform/LevelFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Changes = std::vector<Waveform::Change>;

struct Capture {
  const char* name;
  Changes seen;      // in ns
  Changes expected;  // what the program wrote
  std::size_t folded;
};

class ShortLevels : public ::testing::TestWithParam<Capture> {};

TEST_P(ShortLevels, FoldIntoTheirNeighbours) {
  Waveform waveform;
  waveform.changes = GetParam().seen;
  const FoldedWaveform result = FoldShortLevels(waveform, kDefaultMinLevelNs);
  ASSERT_EQ(result.waveform.changes.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < GetParam().expected.size(); ++i) {
    EXPECT_EQ(result.waveform.changes[i].time, GetParam().expected[i].time) << i;
    EXPECT_EQ(result.waveform.changes[i].level, GetParam().expected[i].level) << i;
  }
  EXPECT_EQ(result.folded, GetParam().folded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortLevels,
    ::testing::Values(
        // The lead-in's first write after a closing 0x00: D0 and D1 rise 5 ns apart.
        Capture{"SkewAtTheStart",
                {{0, 0x00}, {100000, 0x01}, {100005, 0xfb}, {200000, 0xff}},
                {{0, 0x00}, {100005, 0xfb}, {200000, 0xff}},
                1},
        // The closing write: the lines fall one after another.
        Capture{"SkewAtTheClose",
                {{0, 0xfe}, {50000, 0xff}, {90000, 0xfc}, {90003, 0xf8}, {90004, 0x00}},
                {{0, 0xfe}, {50000, 0xff}, {90004, 0x00}},
                2},
        Capture{
            "SpikeOnALine", {{0, 0xff}, {40000, 0xfd}, {40005, 0xff}, {80000, 0xfb}}, {{0, 0xff}, {80000, 0xfb}}, 1},
        // Three edges within 600 ns, then the level stays.
        Capture{"ContactBounce",
                {{0, 0xff}, {10000, 0xfd}, {10200, 0xff}, {10400, 0xfd}, {30000, 0xff}},
                {{0, 0xff}, {10400, 0xfd}, {30000, 0xff}},
                2},
        // One sample of a 1 MHz capture is as wide as the filter, and folds.
        Capture{"OneSampleAt1MHz", {{0, 0xff}, {20000, 0xfa}, {21000, 0xfb}}, {{0, 0xff}, {21000, 0xfb}}, 1},
        Capture{"TwoSamplesAt1MHzStay",
                {{0, 0xff}, {20000, 0xfd}, {22000, 0xff}},
                {{0, 0xff}, {20000, 0xfd}, {22000, 0xff}},
                0},
        Capture{"TheLastLevelStaysHoweverShort", {{0, 0xff}, {30000, 0x00}}, {{0, 0xff}, {30000, 0x00}}, 0},
        // A level on the way from rest to the closing level is skew only as
        // long as it is short itself: a count pulse that lasts stays.
        Capture{"ALastingLevelBeforeTheCloseStays",
                {{0, 0xff}, {100000, 0xfd}, {60100000, 0x00}},
                {{0, 0xff}, {100000, 0xfd}, {60100000, 0x00}},
                0},
        Capture{"SkewIsJudgedOnItsOwnLength",
                {{0, 0xff}, {100000, 0xfe}, {102000, 0xfc}, {50102000, 0x00}},
                {{0, 0xff}, {102000, 0xfc}, {50102000, 0x00}},
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// A dump's own time unit counts: at 1 us a unit, one unit is as wide as the
// filter; at 10 us it is not.
TEST(ShortLevels, AreMeasuredInTheDumpsUnits) {
  Waveform waveform;
  waveform.changes = {{0, 0xff}, {20, 0xfd}, {21, 0xff}, {40, 0xfb}};
  waveform.unitFs = 1'000'000'000;
  waveform.inNanoseconds = true;
  const FoldedWaveform folded = FoldShortLevels(waveform, kDefaultMinLevelNs);
  EXPECT_EQ(folded.folded, 1u);
  // What is left keeps the dump's unit.
  EXPECT_EQ(folded.waveform.unitFs, waveform.unitFs);
  EXPECT_TRUE(folded.waveform.inNanoseconds);
  waveform.unitFs = 10'000'000'000;
  EXPECT_EQ(FoldShortLevels(waveform, kDefaultMinLevelNs).folded, 0u);
  // Times so far apart that their product with the unit leaves 64 bits are long.
  waveform.changes = {{0, 0xff}, {INT64_MAX / 2, 0xfd}, {INT64_MAX - 1, 0xff}};
  EXPECT_EQ(FoldShortLevels(waveform, kDefaultMinLevelNs).folded, 0u);
}

}  // namespace
