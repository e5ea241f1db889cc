// decode on captures as logic analysers make them: lines that skew, spike
// and bounce, runs cut short, probes that invert.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "RunOracle.h"
#include "SenderFixture.h"
#include "TestFolder.h"
#include "process/ExitStatus.h"
#include "waveform/Vcd.h"
#include "waveform/Waveform.h"

namespace {

using Changes = std::vector<Waveform::Change>;

const TProgrammingSettings kHour9 = Settings(3, 15, 6, 2011, 9, 37, 4, 8);
constexpr const char* kHour9Printed =
    "hour: 9\nminute: 37\nday: 15\nmonth: 6\nyear: 2011\nweekday: 3\n"
    "key-mode: none (0)\nrelay: none (0)\nreset: none (0)\nkey1: 4\nkey2: 8\n";

// A run as a capture sees it: 2 ns a loop iteration, on a clean line, from
// a moment at rest.
Changes CleanRun(std::int64_t from) {
  Changes changes;
  for (const auto& change : WaveformFromTrace(ExpectedRun(kHour9, 0x378)).changes)
    changes.push_back({from + 1'000 + 2 * change.time, change.level});
  return changes;
}

// Index of the n-th change to this level.
std::size_t Nth(const Changes& changes, std::uint8_t level, int n) {
  for (std::size_t i = 0; i < changes.size(); ++i)
    if (changes[i].level == level && n-- == 0) return i;
  return changes.size();
}

void Insert(Changes& changes, std::size_t at, const Changes& more) {
  changes.insert(changes.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
}

struct Capture {
  const char* name;
  std::function<Changes()> make;
  int status;
  std::string printed;  // the settings decode prints, whole; empty: nothing at all
  std::string says;     // on standard error
};

// The rest after time end's second advance pulse lasting this many times the
// lead-in's rest, the rest of the run later by as much.
Capture StretchedRow(const char* name, int times) {
  return Capture{name,
                 [times] {
                   Changes c = CleanRun(0);
                   const std::int64_t leadInRest = c[2].time - c[1].time;
                   const std::size_t day = Nth(c, 0xfb, 4);  // the day's separator, after time end's rest
                   const std::int64_t stretch = times * leadInRest - (c[day].time - c[day - 1].time);
                   for (std::size_t i = day; i < c.size(); ++i) c[i].time += stretch;
                   return c;
                 },
                 kExitDone, kHour9Printed,
                 std::string("the rest after time end's advance pulse 2 lasted ") + std::to_string(times) +
                     ".0 times the rest after the lead-in"};
}

// A count level lasting width ns in the hour's second count rest, which
// lasts 60 ms: longer than the filter's width, so read as a count pulse
// unless the run's own timing folds it.
Capture CountSpikeRow(const char* name, std::int64_t width, int status, std::string printed, std::string says) {
  return Capture{name,
                 [width] {
                   Changes c = CleanRun(0);
                   const std::size_t rest = Nth(c, 0xfd, 2) + 1;
                   const std::int64_t t = c[rest].time + 20'000'000;
                   Insert(c, rest + 1, {{t, 0xfd}, {t + width, 0xff}});
                   return c;
                 },
                 status, std::move(printed), std::move(says)};
}

// The run's strobes last 40 us: a spike of at most half that is folded.
constexpr const char* kRunFolded = "1 level of at most 20.0 us, half the shortest pulse at this run's timing, folded";

// The closing write's lines falling one by one, 2 us apart, each level
// as fallen(line) gives it: levels no run writes, none of them inverted.
Capture ClosingSkewRow(const char* name, std::uint8_t (*fallen)(int line)) {
  return Capture{name,
                 [fallen] {
                   Changes c = CleanRun(0);
                   const std::int64_t t = c.back().time;
                   c.pop_back();
                   for (int line = 0; line < 8; ++line) c.push_back({t + std::int64_t{2'000} * line, fallen(line)});
                   return c;
                 },
                 kExitDone, kHour9Printed, "levels the lines passed through falling from rest to the closing level"};
}

void PrintTo(const Capture& capture, std::ostream* os) { *os << capture.name; }

class AnalyserCapture : public Sender, public ::testing::WithParamInterface<Capture> {};

TEST_P(AnalyserCapture, DecodesAsTheProgramWroteIt) {
  Waveform capture;
  capture.inNanoseconds = true;
  capture.changes = GetParam().make();
  const std::string path = (TestFolder() / "capture.vcd").string();
  {
    std::ofstream file(path);
    WriteVcd(file, capture);
  }
  EXPECT_EQ(Run({"decode", path}), GetParam().status) << err.str();
  // Every string holds "", so an empty expectation is a comparison of its own.
  if (GetParam().printed.empty())
    EXPECT_EQ(out.str(), "");
  else
    EXPECT_NE(out.str().find(GetParam().printed), std::string::npos) << out.str();
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
}

const Capture kCaptures[] = {
    // The lead-in after a closing 0x00: D0 rises 5 ns before the rest.
    Capture{"SkewAtTheStart",
            [] {
              Changes c = CleanRun(1'000'000);
              c.insert(c.begin(), {0, 0x00});
              Insert(c, 1, {{c[1].time - 5, 0x01}});
              return c;
            },
            kExitDone, kHour9Printed, "1 level of at most 1000 ns folded"},
    Capture{"SkewAtTheClose",
            [] {
              Changes c = CleanRun(0);
              Insert(c, c.size() - 1, {{c.back().time - 4, 0xfc}, {c.back().time - 2, 0xf8}});
              return c;
            },
            kExitDone, kHour9Printed, "2 levels of at most 1000 ns folded"},
    ClosingSkewRow("SkewOf2usAtTheCloseFromD0", [](int line) { return static_cast<std::uint8_t>(0xFE << line); }),
    ClosingSkewRow("SkewOf2usAtTheCloseFromD7", [](int line) { return static_cast<std::uint8_t>(0x7F >> line); }),
    // A 5 ns spike on each driven line in the hour field's rests.
    Capture{"SpikesOnEachLine",
            [] {
              Changes c = CleanRun(0);
              const std::size_t rest = Nth(c, 0xfd, 3) + 1;  // after the hour's second count
              const std::int64_t t = c[rest].time + 100'000;
              Insert(
                  c, rest + 1,
                  {{t, 0xfe}, {t + 5, 0xff}, {t + 5000, 0xfd}, {t + 5005, 0xff}, {t + 10000, 0xfb}, {t + 10005, 0xff}});
              return c;
            },
            kExitDone, kHour9Printed, "3 levels of at most 1000 ns folded"},
    // Longer than the filter's width, shorter than the run's count pulses:
    // never shown as good.
    // Longer than the filter's width, far shorter than the run's strobes.
    CountSpikeRow("CountSpikeOf1500ns", 1'500, kExitDone, kHour9Printed, kRunFolded),
    CountSpikeRow("CountSpikeOf5us", 5'000, kExitDone, kHour9Printed, kRunFolded),
    Capture{"BounceOf1200nsSplittingACount",
            [] {
              Changes c = CleanRun(0);
              const std::size_t count = Nth(c, 0xfd, 4);
              const std::int64_t t = c[count].time;
              Insert(c, count + 1, {{t + 1'200, 0xff}, {t + 2'400, 0xfd}});
              return c;
            },
            kExitDone, kHour9Printed, "2 levels of at most 20.0 us, half the shortest pulse at this run's timing"},
    // As long as a strobe, far shorter than a count: kept, and never shown
    // as good.
    CountSpikeRow("CountSpikeOf40us", 40'000, kExitNotSent, "hour: 10 (doubtful)\nminute: 37\n",
                  "the hour field is doubtful: the level of hour's count pulse 3 lasted 40.0 us against "),
    // The lead-in's write rising from the closing level with D1 9 us ahead
    // of the rest: skew, not an inverted probe.
    Capture{"LeadInRisingWithD1Ahead",
            [] {
              Changes c = CleanRun(1'000'000);
              c.insert(c.begin(), {0, 0x00});
              Insert(c, 1, {{c[1].time - 9'000, 0xfa}});
              return c;
            },
            kExitDone, kHour9Printed,
            "1 level the lines passed through rising to the lead-in separator folded into the level before it"},
    // A 3 us glitch on D0 at the closing level between two runs: no run's
    // write, folded by the next run's own timing.
    Capture{"AGlitchAtTheClosingLevelBetweenRuns",
            [] {
              Changes c = CleanRun(0);
              const std::int64_t end = c.back().time;
              c.push_back({end + 500'000'000, 0xf9});
              c.push_back({end + 500'003'000, 0x00});
              const Changes next = CleanRun(end + 1'000'000'000);
              c.insert(c.end(), next.begin(), next.end());
              return c;
            },
            kExitDone, std::string(kHour9Printed) + "\nrun 2 of 2",
            " s: 1 level of at most 20.0 us, half the shortest pulse at this run's timing, folded"},
    // Two of D0 to D2 low for 4 us in a count's rest: folded, never taken
    // for an inverted capture.
    Capture{"TwoLinesLowFor4usInACountsRest",
            [] {
              Changes c = CleanRun(0);
              const std::size_t rest = Nth(c, 0xfd, 2) + 1;
              const std::int64_t t = c[rest].time + 20'000'000;
              Insert(c, rest + 1, {{t, 0xfa}, {t + 4'000, 0xff}});
              return c;
            },
            kExitDone, kHour9Printed, kRunFolded},
    // A count pulse the lines never carried, or two run into one, stretch
    // a phase of the field three times over: its value is one off, and
    // never shown as good.
    Capture{"ACountPulseNeverCarried",
            [] {
              Changes c = CleanRun(0);
              c[Nth(c, 0xfd, 12)].level = 0xff;  // the minute's third count
              return c;
            },
            kExitNotSent, "minute: 36 (doubtful)\n",
            "the minute field is doubtful: the rest after minute's count pulse 2 lasted 180.000 ms against 60.000 ms, "
            "longer than the tolerance allows"},
    Capture{"TwoCountPulsesRunIntoOne",
            [] {
              Changes c = CleanRun(0);
              const std::size_t final = Nth(c, 0xfe, 0);
              c[final - 15].level = 0xfd;  // the rest after key2's second count
              return c;
            },
            kExitNotSent, "key1: 4\nkey2: 7 (doubtful)\n",
            "the key2 field is doubtful: the level of key2's count pulse 2 lasted 180.000 ms against 60.000 ms"},
    // A phase too short outside every field (here the lead-in's rest, at
    // half its length): the frame itself is in doubt, so every value is.
    Capture{"ALeadInRestTooShort",
            [] {
              Changes c = CleanRun(0);
              const std::int64_t half = (c[2].time - c[1].time) / 2;
              for (std::size_t i = 2; i < c.size(); ++i) c[i].time -= half;
              return c;
            },
            kExitNotSent, "hour: 9 (doubtful)\nminute: 37 (doubtful)\nday: 15 (doubtful)",
            "the hour, minute, day, month, year, weekday, key-mode, relay, reset, key1 and key2 fields are doubtful: "
            "the rest after lead-in's separator lead-in pulse lasted "},
    // A stall stretches the lead-in's rest five times: its strobe still
    // bounds the run's timing, so no strobe is taken for a spike.
    Capture{"ALeadInRestStretchedFoldsNoStrobe",
            [] {
              Changes c = CleanRun(0);
              const std::int64_t stretch = 4 * (c[2].time - c[1].time);
              for (std::size_t i = 2; i < c.size(); ++i) c[i].time += stretch;
              return c;
            },
            kExitDone, kHour9Printed, "the rest after lead-in's separator lead-in pulse lasted "},
    // A count pulse's edge bounces: three edges within 600 ns.
    Capture{"ContactBounce",
            [] {
              Changes c = CleanRun(0);
              const std::size_t count = Nth(c, 0xfd, 4);
              const std::int64_t t = c[count].time;
              c[count].time = t + 400;
              Insert(c, count, {{t, 0xfd}, {t + 200, 0xff}});
              return c;
            },
            kExitDone, kHour9Printed, "2 levels of at most 1000 ns folded"},
    // A killed program leaves a count pulse low; a second later the next run.
    Capture{"CutRunThenAWholeOne",
            [] {
              Changes c = CleanRun(0);
              c.resize(Nth(c, 0xfd, 5) + 1);
              const Changes next = CleanRun(c.back().time + 3'000'000'000);
              c.push_back({c.back().time + 1'000'000, 0xff});
              c.insert(c.end(), next.begin(), next.end());
              return c;
            },
            kExitNotSent, kHour9Printed, "run 1 of 2, starting at 0.000001 s: the frame breaks"},
    // Killed mid-pulse, its count level held; 100 ms later the next run,
    // far sooner than a rest that cuts a run: found from where it broke.
    Capture{"KilledMidPulseThenAWholeOne",
            [] {
              Changes c = CleanRun(0);
              c.resize(Nth(c, 0xfd, 5) + 1);
              const Changes next = CleanRun(c.back().time + 100'000'000);
              c.insert(c.end(), next.begin(), next.end());
              return c;
            },
            kExitNotSent, std::string(" s:\n") + kHour9Printed,
            "run 1 of 2, starting at 0.000001 s: the frame breaks: a pulse in the hour field does not return to rest: "
            "a separator (line 2) follows it"},
    // Killed at rest after a count, the next run 100 ms later: its lead-in
    // is read as this run's next separator until the frame breaks past it,
    // and found from the broken run's lead-in on.
    Capture{"KilledAtRestThenAWholeOneSoon",
            [] {
              Changes c = CleanRun(0);
              c.resize(Nth(c, 0xfd, 5) + 2);
              const Changes next = CleanRun(c.back().time + 100'000'000);
              c.insert(c.end(), next.begin(), next.end());
              return c;
            },
            kExitNotSent, std::string(" s:\n") + kHour9Printed,
            "run 1 of 2, starting at 0.000001 s: the frame breaks: "},
    // A separator's spike, as long as a strobe, after the hour's first
    // count: from the hour's separator on, a whole frame shifted by one
    // pulse follows, but its rest is a field's, not a lead-in's: no run.
    Capture{"SeparatorSpikeMakesNoShiftedRun",
            [] {
              Changes c = CleanRun(0);
              const std::size_t rest = Nth(c, 0xfd, 1) + 1;
              const std::int64_t t = c[rest].time + 20'000'000;
              Insert(c, rest + 1, {{t, 0xfb}, {t + 40'000, 0xff}});
              return c;
            },
            kExitNotSent, "", "the frame breaks: "},
    Capture{"Inverted",
            [] {
              Changes c = CleanRun(0);
              for (auto& change : c) change.level = static_cast<std::uint8_t>(~change.level);
              return c;
            },
            kExitNotSent, "",
            "the capture looks inverted: read with every line D0 to D2 the other way, a whole frame begins at level "
            "0b100 on lines D2 to D0"},
    // A host stall stretches a field's rest past the lead-in's own, by less
    // than the largest tolerance: still one run, whatever its timing, but
    // the field whose rest it is may have lost a count pulse there.
    Capture{"AStretchedRestCutsNoRun",
            [] {
              Changes c = CleanRun(0);
              const std::int64_t leadInRest = c[2].time - c[1].time;
              const std::size_t minuteSeparator = Nth(c, 0xfb, 2);
              const std::int64_t stretch =
                  leadInRest * 13 / 10 - (c[minuteSeparator].time - c[minuteSeparator - 1].time);
              for (std::size_t i = minuteSeparator; i < c.size(); ++i) c[i].time += stretch;
              return c;
            },
            kExitNotSent, "hour: 9 (doubtful)\nminute: 37\n",
            "the hour field is doubtful: the rest after hour's count pulse 9 lasted "},
    // A host stall stretches time end's last rest far past the lead-in's:
    // the frame goes on after it, so it is one run, with the rest named.
    StretchedRow("RestStretchedTwice", 2),
    StretchedRow("RestStretchedFiveTimes", 5),
    StretchedRow("RestStretchedFiftyTimes", 50),
    // A whole run whose closing write never came, then a run broken at once:
    // a frame is over at its final pulse, so the long rest cuts there.
    Capture{"AWholeRunWithoutItsCloseThenABrokenOne",
            [] {
              Changes c = CleanRun(0);
              c.pop_back();
              const Changes next = CleanRun(c.back().time + 3'000'000'000);
              c.insert(c.end(), next.begin(), next.begin() + 3);
              c.push_back({c.back().time + 1'000, 0xfe});
              return c;
            },
            kExitNotSent, "run 1 of 2, starting at 0.000001 s:\n" + std::string(kHour9Printed),
            "run 1 of 2, starting at 0.000001 s: the run was cut after the final pulse"},
    // The analyser started in the middle of a run, and saw the next whole.
    Capture{"StartingMidRun",
            [] {
              Changes c = CleanRun(0);
              c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(Nth(c, 0xfb, 3)));
              const Changes next = CleanRun(c.back().time + 2'000'000);
              c.insert(c.end(), next.begin(), next.end());
              return c;
            },
            kExitNotSent, kHour9Printed, "the frame breaks"},
};

INSTANTIATE_TEST_SUITE_P(Table, AnalyserCapture, ::testing::ValuesIn(kCaptures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sender, DecodeTakesTheFiltersWidthWithinItsBounds) {
  const std::string path = (TestFolder() / "skewed.vcd").string();
  {
    Waveform capture;
    capture.changes = CleanRun(0);
    Insert(capture.changes, 1, {{capture.changes[1].time - 1500, 0x01}});  // 1.5 us of a stray level
    std::ofstream file(path);
    WriteVcd(file, capture);
  }
  EXPECT_EQ(Run({"decode", path}), kExitNotSent) << err.str();
  err.str("");
  out.str("");
  EXPECT_EQ(Run({"decode", "--min-level-ns", "2000", path}), kExitDone) << err.str();
  EXPECT_EQ(out.str().rfind(kHour9Printed, 0), 0u) << out.str();
  for (const char* refused : {"-1", "10001", "nan", "1e3", ""}) {
    err.str("");
    EXPECT_EQ(Run({"decode", "--min-level-ns", refused, path}), kExitUsage) << refused;
  }
}

// A run from a PC far faster than the reference: its shortest pulses last
// 500 ns, under the filter's default width, which folds them away and breaks
// the frame; decode names the option that reads it, and with a width below
// those pulses reads it whole.
TEST_F(Sender, DecodeOfAFastRunNamesTheFiltersWidth) {
  Changes slow = CleanRun(0);
  std::int64_t shortest = slow.back().time;
  for (std::size_t i = 1; i < slow.size(); ++i) shortest = std::min(shortest, slow[i].time - slow[i - 1].time);
  Waveform capture;
  for (const auto& change : slow) capture.changes.push_back({change.time * 500 / shortest, change.level});
  const std::string path = (TestFolder() / "fast.vcd").string();
  {
    std::ofstream file(path);
    WriteVcd(file, capture);
  }
  EXPECT_EQ(Run({"decode", path}), kExitNotSent) << err.str();
  EXPECT_NE(err.str().find("(the levels of at most 1000 ns folded may be the run's own pulses, as a fast PC makes "
                           "them: give a smaller --min-level-ns, below the shortest pulse)."),
            std::string::npos)
      << err.str();
  err.str("");
  out.str("");
  EXPECT_EQ(Run({"decode", "--min-level-ns", "100", path}), kExitDone) << err.str();
  EXPECT_EQ(out.str().rfind(kHour9Printed, 0), 0u) << out.str();
  EXPECT_EQ(err.str().find("--min-level-ns"), std::string::npos) << err.str();
}

}  // namespace
