#include "waveform/FrameDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "RunOracle.h"
#include "programming/ProgramDevice.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"
#include "waveform/TraceText.h"
#include "waveform/Vcd.h"
#include "waveform/Waveform.h"

namespace {

Trace PlayRun(const TProgrammingSettings& settings) {
  Trace trace;
  RecordingPort port(trace);
  RecordingWaiter wait(trace);
  SystemClock clock;
  EXPECT_TRUE(ProgramDevice(settings, 0x378, port, wait, clock).Sent());
  return trace;
}

void ExpectSameValues(const TProgrammingSettings& got, const TProgrammingSettings& sent) {
  EXPECT_EQ(FormatDecoded(got), FormatDecoded(sent));
}

class RoundTrip : public ::testing::TestWithParam<TProgrammingSettings> {};

TEST_P(RoundTrip, ThroughTraceText) {
  std::stringstream text;
  WriteTraceText(text, PlayRun(GetParam()));
  const TraceReading reading = ReadTraceText(text);
  ASSERT_TRUE(reading.ok()) << reading.error();
  const DecodedRun run = DecodeLevels(Levels(WaveformFromTrace(reading.value())));
  ASSERT_TRUE(run.ok()) << run.error();
  ExpectSameValues(run.value().settings, GetParam());
}

TEST_P(RoundTrip, ThroughVcd) {
  std::stringstream vcd;
  WriteVcd(vcd, WaveformFromTrace(PlayRun(GetParam())));
  const VcdReading reading = ReadVcd(vcd);
  ASSERT_TRUE(reading.ok()) << reading.error();
  const DecodedRun run = DecodeLevels(Levels(reading.value()));
  ASSERT_TRUE(run.ok()) << run.error();
  ExpectSameValues(run.value().settings, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RoundTrip,
    ::testing::Values(Settings(1, 1, 1, 2000, 0, 0, 0, 0), Settings(7, 31, 12, 2020, 23, 59, 9, 9, 5, 2, 2),
                      Settings(3, 15, 6, 2011, 13, 37, 4, 8, 5, 1, 1), Settings(5, 9, 10, 2007, 8, 5, 2, 3, 3, 0, 2),
                      Settings(2, 28, 2, 2016, 0, 1, 0, 9, 1, 2, 0)),
    [](const auto& info) {
      const TProgrammingSettings& s = info.param;
      char name[64];
      std::snprintf(name, sizeof name, "Y%dM%dD%dW%dAt%dh%dKeys%d%dOptions%d%d%d", s.Year, s.Month, s.DayOfMonth,
                    s.Weekday, s.Hour, s.Minute, s.Key1, s.Key2, s.KeyMode, s.RelayMode, s.ResetMode);
      return std::string(name);
    });

// Options by the names the sender takes them by, their codes beside; a
// field a pulse of implausible length makes is marked.
TEST(FrameDecoder, PrintsTheValuesInFrameOrder) {
  EXPECT_EQ(FormatDecoded(Settings(3, 15, 6, 2011, 13, 37, 4, 8, 5, 1, 2)),
            "hour: 13\nminute: 37\nday: 15\nmonth: 6\nyear: 2011\nweekday: 3\nkey-mode: Key1/(Key2+Ore) (5)\n"
            "relay: mono (1)\nreset: auto (2)\nkey1: 4\nkey2: 8\n");
  const std::string doubtful[] = {"minute", "relay"};
  EXPECT_EQ(FormatDecoded(Settings(3, 15, 6, 2011, 13, 37, 4, 8), doubtful),
            "hour: 13\nminute: 37 (doubtful)\nday: 15\nmonth: 6\nyear: 2011\nweekday: 3\nkey-mode: none (0)\n"
            "relay: none (0) (doubtful)\nreset: none (0)\nkey1: 4\nkey2: 8\n");
}

TEST(FrameDecoder, PassesOverSelectAndRestBeforeTheLeadIn) {
  std::vector<std::uint8_t> levels{0x00, 0xF8, 0xFF};
  const auto run = Levels(WaveformFromTrace(PlayRun(Settings(1, 2, 3, 2004, 5, 6, 7, 8))));
  levels.insert(levels.end(), run.begin(), run.end());
  const DecodedRun decoded = DecodeLevels(levels);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().settings.Year, 2004);
}

// An analyser stopped at the final pulse's last edge still holds the whole
// frame; only the closing level is not seen.
TEST(FrameDecoder, AFrameEndingAtTheFinalPulseDecodes) {
  auto levels = Levels(WaveformFromTrace(PlayRun(Settings(1, 2, 3, 2004, 5, 6, 7, 8))));
  EXPECT_TRUE(DecodeLevels(levels).value().closingSeen);
  levels.pop_back();
  const DecodedRun decoded = DecodeLevels(levels);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_FALSE(decoded.value().closingSeen);
  EXPECT_EQ(FormatDecoded(decoded.value().settings), FormatDecoded(Settings(1, 2, 3, 2004, 5, 6, 7, 8)));
}

// Index of the n-th (0-based) occurrence of level in levels.
std::size_t Nth(const std::vector<std::uint8_t>& levels, std::uint8_t level, int n) {
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i] == level && n-- == 0) return i;
  return levels.size();
}

struct Break {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  const char* says;
};

class BrokenFrame : public ::testing::TestWithParam<Break> {};

TEST_P(BrokenFrame, NamesWhereItBreaks) {
  // Hour 2: its count pulses are the 2nd and 3rd 0xfd levels.
  auto levels = Levels(WaveformFromTrace(PlayRun(Settings(1, 1, 1, 2000, 2, 0, 0, 0))));
  GetParam().damage(levels);
  const DecodedRun run = DecodeLevels(levels);
  EXPECT_FALSE(run.ok());
  EXPECT_NE(run.error().find(GetParam().says), std::string::npos) << run.error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenFrame,
    ::testing::Values(
        Break{"CountOnWrongLine", [](auto& l) { l[Nth(l, 0xFD, 2)] = 0xFE; }, "in the hour field"},
        Break{"MissingTimeGroupEnd",
              [](auto& l) {
                // The time group's end is the 4th separator; drop it with its rest level.
                const auto at = Nth(l, 0xFB, 3);
                l.erase(l.begin() + static_cast<long>(at), l.begin() + static_cast<long>(at) + 2);
              },
              "advance pulses after the time group"},
        Break{"Truncated", [](auto& l) { l.resize(l.size() / 2); }, "the run ends early"},
        Break{"FinalPulseNeverEnds", [](auto& l) { l.resize(l.size() - 2); }, "in the middle of a pulse"},
        Break{"NeverSentLevel", [](auto& l) { l[Nth(l, 0xFD, 1)] = 0x7F; }, "level 0x7f in the hour field"},
        Break{"NoRestBetweenPulses", [](auto& l) { l[Nth(l, 0xFD, 1) + 1] = 0xFB; }, "does not return to rest"},
        Break{"Empty", [](auto& l) { l.clear(); }, "the lead-in separator at the start is missing"},
        // A capture begun mid-pulse: the level is a pulse's, sent but not there.
        Break{"PulseBeforeTheLeadIn",
              [](auto& l) {
                l.insert(l.begin(), {0xFF, 0xFD});
              },
              "found a pulse on line 1 before the lead-in (change 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Separators by index: 0 the lead-in, then each field's and each group's end
// in frame order (hour 1, minute 2, day 4, month 5, year 6, weekday 7,
// key-mode 9, relay 10, reset 11, key1 13, key2 14).
struct Impossible {
  const char* name;
  int fieldSeparator;
  int extraCounts;  // count pulses added (or taken, when negative) in that field
  const char* says;
};

class ImpossibleFrame : public ::testing::TestWithParam<Impossible> {};

// Whole pulses carrying what the sender never sends: each field past its
// range, and the one forbidden pair of options.
TEST_P(ImpossibleFrame, IsBrokenNamingTheField) {
  auto levels = Levels(WaveformFromTrace(PlayRun(Settings(7, 31, 12, 2020, 23, 59, 9, 9, 5, 1, 1))));
  ASSERT_TRUE(DecodeLevels(levels).ok());
  const auto after = static_cast<long>(Nth(levels, kSeparatorLevel, GetParam().fieldSeparator)) + 2;
  for (int i = 0; i < GetParam().extraCounts; ++i) levels.insert(levels.begin() + after, {kCountLevel, kRestLevel});
  if (GetParam().extraCounts < 0) levels.erase(levels.begin() + after, levels.begin() + after + 2);
  const DecodedRun run = DecodeLevels(levels);
  ASSERT_FALSE(run.ok()) << FormatDecoded(run.value().settings);
  EXPECT_NE(run.error().find(GetParam().says), std::string::npos) << run.error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImpossibleFrame,
    ::testing::Values(Impossible{"Hour24", 1, 1, "the hour field carries 24, which the program never sends (0 to 23)"},
                      Impossible{"Minute60", 2, 1, "the minute field carries 60"},
                      Impossible{"Day32", 4, 1, "the day field carries 32"},
                      Impossible{"Month13", 5, 1, "the month field carries 13"},
                      Impossible{"Year2021", 6, 1, "the year field carries 2021"},
                      Impossible{"Weekday8", 7, 1, "the weekday field carries 8"},
                      Impossible{"KeyMode6", 9, 1, "the key-mode field carries 6"},
                      Impossible{"Relay3", 10, 2, "the relay field carries 3"},
                      Impossible{"Reset3", 11, 2, "the reset field carries 3"},
                      Impossible{"Key1Past9", 13, 1, "the key1 field carries 10"},
                      Impossible{"Key2Past9", 14, 1, "the key2 field carries 10"},
                      Impossible{"ManualResetWithBistableRelay", 10, 1, "manual (1) with a bistable relay (2)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Below the range: a day, a month or a weekday of 0 is never sent either.
TEST(FrameDecoder, AZeroDayMonthOrWeekdayIsBroken) {
  for (const auto& [weekday, day, month, says] :
       {std::tuple{1, 2, 2, "the weekday field carries 0"}, std::tuple{2, 1, 2, "the day field carries 0"},
        std::tuple{2, 2, 1, "the month field carries 0"}}) {
    auto levels = Levels(WaveformFromTrace(PlayRun(Settings(weekday, day, month, 2001, 1, 1, 1, 1))));
    const int field = weekday == 1 ? 7 : day == 1 ? 4 : 5;
    const auto after = static_cast<long>(Nth(levels, kSeparatorLevel, field)) + 2;
    levels.erase(levels.begin() + after, levels.begin() + after + 2);
    const DecodedRun run = DecodeLevels(levels);
    ASSERT_FALSE(run.ok()) << says;
    EXPECT_NE(run.error().find(says), std::string::npos) << run.error();
  }
}

}  // namespace
