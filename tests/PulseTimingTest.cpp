#include "waveform/PulseTiming.h"

#include <gtest/gtest.h>

#include "RunOracle.h"

namespace {

// Stamps for a run whose counts last 4.0, 4.5 and 5.0 ms on, every other
// pulse 10 us on, and every pulse 3 ms off.
std::vector<std::int64_t> Stamps(const std::vector<FramePulse>& frame) {
  std::vector<std::int64_t> stamps;
  std::int64_t now = 0;
  std::int64_t countOn = 4000000;
  for (const FramePulse& pulse : frame) {
    stamps.push_back(now);
    now += pulse.shape == PulseShape::Count ? countOn : 10000;
    if (pulse.shape == PulseShape::Count) countOn += 500000;
    stamps.push_back(now);
    now += 3000000;
  }
  stamps.push_back(now);
  return stamps;
}

TEST(PulseTiming, TableGivesEachShapesCountAndItsLengthsInMilliseconds) {
  const auto frame = BuildFrame(Settings(1, 1, 1, 2000, 0, 0, 0, 0));  // three counts: day, month, weekday
  const std::string table = FormatTimingTable(frame, Stamps(frame));
  EXPECT_NE(
      table.find("count                       3       4.000     4.500     5.000       3.000     3.000     3.000\n"),
      std::string::npos)
      << table;
  EXPECT_NE(
      table.find("separator field            11       0.010     0.010     0.010       3.000     3.000     3.000\n"),
      std::string::npos)
      << table;
  EXPECT_NE(table.find("advance                    11       0.010"), std::string::npos) << table;
  // 28 short pulses and 13.5 ms of counts on, 31 pulses of 3 ms off.
  EXPECT_NE(table.find("whole run: 106.8 ms\n"), std::string::npos) << table;
}

}  // namespace
