#include "programming/ProgramDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "FakeClock.h"
#include "FakePort.h"
#include "RunOracle.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"

namespace {

FakeClock clock{0};

struct Recorded {
  Trace trace;
  RunReport report;
};

Recorded Play(const TProgrammingSettings& settings, std::int32_t base = 0x378) {
  Recorded out;
  RecordingPort port(out.trace);
  RecordingWaiter wait(out.trace);
  out.report = ProgramDevice(settings, base, port, wait, clock);
  return out;
}

std::vector<std::int32_t> Waits(const Trace& trace) {
  std::vector<std::int32_t> waits;
  for (const auto& e : trace)
    if (e.kind == TraceEvent::Kind::Wait) waits.push_back(e.value);
  return waits;
}

int CountPulses(const Trace& trace, std::int32_t factor) {
  // A count pulse is the only one held low for 1500000 iterations.
  const auto waits = Waits(trace);
  return static_cast<int>(std::count(waits.begin(), waits.end(), factor * 1500000)) / 2;
}

struct RunCase {
  const char* name;
  TProgrammingSettings settings;
  std::int32_t base;
};

class WholeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, MatchesTheFrameWriteForWriteAndWaitForWait) {
  const RunCase& c = GetParam();
  const Recorded r = Play(c.settings, c.base);
  EXPECT_TRUE(r.report.Sent());
  EXPECT_EQ(r.trace, ExpectedRun(c.settings, c.base));

  const TProgrammingSettings& s = c.settings;
  const int counts = s.Hour + s.Minute + s.DayOfMonth + s.Month + (s.Year - 2000) + s.Weekday + s.KeyMode +
                     s.RelayMode + s.ResetMode + s.Key1 + s.Key2;
  EXPECT_EQ(CountPulses(r.trace, s.DelayFactor), counts);
  const auto writes =
      std::count_if(r.trace.begin(), r.trace.end(), [](const auto& e) { return e.kind == TraceEvent::Kind::Write; });
  EXPECT_EQ(writes, 2 * (28 + counts) + 1);
  EXPECT_EQ(WritesInRun(BuildFrame(c.settings)), writes);
  // Every write is stamped before its call and after it, one look at the
  // clock each.
  ASSERT_EQ(r.report.writeStampsNs.size(), static_cast<std::size_t>(writes));
  ASSERT_EQ(r.report.writeStartsNs.size(), static_cast<std::size_t>(writes));
  EXPECT_TRUE(std::is_sorted(r.report.writeStampsNs.begin(), r.report.writeStampsNs.end()));
  EXPECT_EQ(r.report.writeStampsNs.back() - r.report.writeStampsNs.front(), (writes - 1) * 2000);
  for (std::size_t i = 0; i < r.report.writeStampsNs.size(); ++i)
    EXPECT_EQ(r.report.writeStampsNs[i] - r.report.writeStartsNs[i], 1000) << "write " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WholeRun,
    ::testing::Values(RunCase{"LowerBounds", Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x378},
                      RunCase{"UpperBounds", Settings(7, 31, 12, 2020, 23, 59, 9, 9, 5, 2, 2, 30), 0x378},
                      RunCase{"InBetween", Settings(3, 15, 6, 2011, 13, 37, 4, 8, 5, 1, 1, 10), 0x278},
                      RunCase{"OptionsUnchosen", Settings(5, 9, 10, 2007, 8, 5, 2, 3, 0, 0, 0, 20), 0x378}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramDevice, WritesOnlyTheFrameLevelsAndRestsBeforeEveryOffLength) {
  const Recorded r = Play(Settings(2, 3, 4, 2005, 6, 7, 8, 9, 3, 1, 2));
  ASSERT_FALSE(r.trace.empty());
  for (std::size_t i = 0; i + 1 < r.trace.size(); i += 4) {
    EXPECT_TRUE(r.trace[i].value == 0xFB || r.trace[i].value == 0xFD || r.trace[i].value == 0xFE) << i;
    EXPECT_EQ(r.trace[i + 2], TraceEvent::Write(0x378, 0xFF)) << i;
  }
  EXPECT_EQ(r.trace.back(), TraceEvent::Write(0x378, 0x00));
}

TEST(ProgramDevice, WaitsScaleExactlyWithTheDelayFactor) {
  const auto s10 = Waits(Play(Settings(7, 31, 12, 2020, 23, 59, 9, 9, 5, 2, 2, 10)).trace);
  const auto s20 = Waits(Play(Settings(7, 31, 12, 2020, 23, 59, 9, 9, 5, 2, 2, 20)).trace);
  const auto s30 = Waits(Play(Settings(7, 31, 12, 2020, 23, 59, 9, 9, 5, 2, 2, 30)).trace);
  ASSERT_EQ(s10.size(), s20.size());
  ASSERT_EQ(s10.size(), s30.size());
  for (std::size_t i = 0; i < s10.size(); ++i) {
    EXPECT_EQ(2 * s10[i], s20[i]);
    EXPECT_EQ(3 * s10[i], s30[i]);
  }
  // The longest wait, the lead-in's rest at factor 30, still fits in 32 bits.
  EXPECT_EQ(*std::max_element(s30.begin(), s30.end()), 810000000);
}

TEST(ProgramDevice, InaccessiblePortRefusesTheRunBeforeAnyWriteOrWait) {
  Trace trace;
  FakePort port(trace);
  port.access = PortAccess::Refused("permission denied on /dev/parport0");
  RecordingWaiter wait(trace);
  const RunReport report = ProgramDevice(Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x278, port, wait, clock);
  EXPECT_EQ(report.outcome, RunReport::Outcome::Refused);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(report.message, "LPT2 (0x278) is not accessible: permission denied on /dev/parport0. Nothing was sent.");
  // A port of no standard name begins its sentence with a capital too.
  const RunReport other = ProgramDevice(Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x3bc, port, wait, clock);
  EXPECT_EQ(other.message, "Port 0x3bc is not accessible: permission denied on /dev/parport0. Nothing was sent.");
}

// A factor set straight into the record past its range would overflow the
// wait products: the run refuses it.
TEST(ProgramDevice, AFactorOutsideItsRangeRefusesTheRun) {
  for (std::int32_t factor : {0, 9, 31, -20, 100000}) {
    Trace trace;
    RecordingPort port(trace);
    RecordingWaiter wait(trace);
    const RunReport report =
        ProgramDevice(Settings(1, 1, 1, 2000, 0, 0, 0, 0, 0, 0, 0, factor), 0x378, port, wait, clock);
    EXPECT_EQ(report.outcome, RunReport::Outcome::Refused) << factor;
    EXPECT_TRUE(trace.empty()) << factor;
    EXPECT_EQ(report.message, "The delay factor " + std::to_string(factor) + " is outside 10 to 30. Nothing was sent.");
    // The same for a frame built without the record.
    const RunReport fromFrame =
        ProgramDevice(BuildFrame(Settings(1, 1, 1, 2000, 0, 0, 0, 0)), factor, 0x378, port, wait, clock);
    EXPECT_EQ(fromFrame.outcome, RunReport::Outcome::Refused) << factor;
    EXPECT_EQ(fromFrame.message, report.message);
    EXPECT_TRUE(trace.empty()) << factor;
  }
}

// Every value of the record, as the device's table gives its range: a value
// just past either end, or far past, set straight into the record, refuses
// the run with nothing written; and a frame built from such a record anyway
// refuses at the wire, whoever built it.
TEST(ProgramDevice, AValueOutsideItsRangeNeverReachesTheWire) {
  using S = TProgrammingSettings;
  const struct {
    std::int32_t S::*field;
    const char* name;
    std::int32_t min, max;
  } ranges[] = {
      {&S::DayOfMonth, "day", 1, 31}, {&S::Month, "month", 1, 12},    {&S::Year, "year", 2000, 2020},
      {&S::Weekday, "weekday", 1, 7}, {&S::Hour, "hour", 0, 23},      {&S::Minute, "minute", 0, 59},
      {&S::Key1, "key1", 0, 9},       {&S::Key2, "key2", 0, 9},       {&S::KeyMode, "key-mode", 0, 5},
      {&S::RelayMode, "relay", 0, 2}, {&S::ResetMode, "reset", 0, 2},
  };
  std::size_t fields = 0;
  for (const FrameGroup& group : kFrameGroups) fields += group.fields.size();
  ASSERT_EQ(fields, std::size(ranges)) << "every value the frame sends has its range here";
  for (const auto& range : ranges) {
    for (const std::int64_t value :
         {std::int64_t{range.min} - 1, std::int64_t{range.max} + 1, std::int64_t{INT32_MAX}, std::int64_t{INT32_MIN}}) {
      const std::string said = std::string(range.name) + " " + std::to_string(value);
      SCOPED_TRACE(said);
      TProgrammingSettings settings = Settings(1, 1, 1, 2000, 0, 0, 0, 0);
      settings.*range.field = static_cast<std::int32_t>(value);
      Trace trace;
      RecordingPort port(trace);
      RecordingWaiter wait(trace);
      const RunReport report = ProgramDevice(settings, 0x378, port, wait, clock);
      EXPECT_EQ(report.outcome, RunReport::Outcome::Refused);
      EXPECT_EQ(report.message, "The " + said + " is outside " + std::to_string(range.min) + " to " +
                                    std::to_string(range.max) + ". Nothing was sent.");
      EXPECT_TRUE(trace.empty());
      // One past the top, built into a frame anyway: the frame refuses too. A
      // value below the bottom sends no count pulse, which the record alone
      // shows, and one far past the top is refused before any frame holds it.
      if (value == range.max + 1) {
        const RunReport fromFrame = ProgramDevice(BuildFrame(settings), 20, 0x378, port, wait, clock);
        EXPECT_EQ(fromFrame.outcome, RunReport::Outcome::Refused);
        EXPECT_EQ(fromFrame.message, report.message);
        EXPECT_TRUE(trace.empty());
      }
    }
  }
}

// A seam left at its default refuses: nobody said the port is ready.
TEST(ProgramDevice, AnAccessNobodySetRefusesTheRun) {
  Trace trace;
  FakePort port(trace);
  port.access = PortAccess{};
  RecordingWaiter wait(trace);
  const RunReport report = ProgramDevice(Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x378, port, wait, clock);
  EXPECT_EQ(report.outcome, RunReport::Outcome::Refused);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(report.message, "LPT1 (0x378) is not accessible: the port was never made ready. Nothing was sent.");
}

struct FailureCase {
  int failingWrite;
  bool failingStays;       // every write after it fails too, as on an unplugged port
  std::size_t writesKept;  // writes that reached the port, rest and closing included
  std::uint8_t lastLevel;
  const char* alsoSays;
  // What the device got: part of the run, or every pulse when only the
  // closing write failed.
  const char* ends = "The run was stopped: the device got an incomplete run";
};

class MidRunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MidRunFailure, StopsAtRestThenClosingEachTriedOnceAndNamesTheWrite) {
  const auto settings = Settings(1, 1, 1, 2000, 0, 0, 0, 0);  // 31 pulses: 63 writes
  Trace trace;
  FakePort port(trace);
  port.failWrite = GetParam().failingWrite;
  port.failingStays = GetParam().failingStays;
  RecordingWaiter wait(trace);
  const RunReport report = ProgramDevice(settings, 0x378, port, wait, clock);

  EXPECT_EQ(report.outcome, RunReport::Outcome::WriteFailed);
  EXPECT_EQ(report.writeStampsNs.size(), static_cast<std::size_t>(GetParam().failingWrite - 1));
  EXPECT_EQ(WritesInRun(BuildFrame(settings)), 63);
  EXPECT_NE(report.message.find("Write " + std::to_string(GetParam().failingWrite) +
                                " of 63 to LPT1 (0x378) failed: Input/output error. " + GetParam().alsoSays +
                                GetParam().ends),
            std::string::npos)
      << report.message;
  EXPECT_NE(report.message.find("program"), std::string::npos);

  Trace writes;
  std::copy_if(trace.begin(), trace.end(), std::back_inserter(writes),
               [](const auto& e) { return e.kind == TraceEvent::Kind::Write; });
  ASSERT_EQ(writes.size(), GetParam().writesKept);
  EXPECT_EQ(writes.back(), TraceEvent::Write(0x378, GetParam().lastLevel));
  if (!GetParam().failingStays && GetParam().failingWrite < 63) {
    EXPECT_EQ(writes[writes.size() - 2], TraceEvent::Write(0x378, kRestLevel)) << "rest before the closing level";
  }
  // Each write before the failed one was followed by its wait; nothing is waited after it.
  EXPECT_EQ(trace.size() - writes.size(), static_cast<std::size_t>(GetParam().failingWrite - 1));
  // Each of rest and closing is tried once.
  const int tried = GetParam().failingWrite == 63 ? 63 : GetParam().failingWrite + 2;
  EXPECT_EQ(port.writes, tried);
}

INSTANTIATE_TEST_SUITE_P(
    WriteN, MidRunFailure,
    ::testing::Values(FailureCase{1, false, 2, 0x00, ""}, FailureCase{2, false, 3, 0x00, ""},
                      // The rest after a separator failed: rest is tried again
                      // before the closing level, never straight from line 2 low.
                      FailureCase{30, false, 31, 0x00, ""},
                      // An unplugged port takes neither: both are said.
                      FailureCase{30, true, 29, 0xFB,
                                  "The rest level 0xff did not get through either: Input/output error. The closing "
                                  "level 0x00 did not get through either: Input/output error. "},
                      // The closing write itself failed: the lines rest; no second try,
                      // and the device got every pulse.
                      FailureCase{63, false, 62, 0xFF, "",
                                  "Every pulse of the run was sent, so the device got the whole run; the lines "
                                  "stay at the rest level 0xff"}),
    [](const auto& info) {
      return "Write" + std::to_string(info.param.failingWrite) + (info.param.failingStays ? "AndAfter" : "");
    });

// Stops the run at its look with this index (counting from 0).
class StopAt final : public RunObserver {
 public:
  explicit StopAt(std::size_t look) : look_(look) {}
  bool Continue(std::size_t) override { return looks_++ != look_; }

 private:
  std::size_t look_;
  std::size_t looks_ = 0;
};

// A stop whose own writes do not get through (the port unplugged at the
// stop) says so, and which level failed, and is no stop the lines rest
// after: a write failed.
TEST(ProgramDevice, AStopWhoseWritesFailSaysTheLinesMayNotRest) {
  for (const bool closingOnly : {false, true}) {
    SCOPED_TRACE(closingOnly ? "the closing write fails" : "every write from the rest fails");
    Trace trace;
    FakePort port(trace);
    port.failWrite = closingOnly ? 12 : 11;  // the stop's rest is write 11, its closing write 12
    port.failingStays = !closingOnly;
    RecordingWaiter wait(trace);
    StopAt stop(10);
    const RunReport report =
        ProgramDevice(BuildFrame(Settings(1, 1, 1, 2000, 0, 0, 0, 0)), 20, 0x378, port, wait, clock, &stop);
    EXPECT_EQ(report.outcome, RunReport::Outcome::WriteFailed);
    EXPECT_EQ(report.message, std::string("Stopped, but the ") +
                                  (closingOnly ? "closing level 0x00" : "rest level 0xff") +
                                  " to LPT1 (0x378) did not get through (Input/output error), so the lines may "
                                  "stand where the run left them; the device got an incomplete run and must be "
                                  "programmed again.");
  }
}

// Nothing allocates between a write and its wait: a reallocation mid-run
// (pages faulted in under locked memory) stretched phases by 100-300 us.
TEST(ProgramDevice, TellsItsWaiterTheWaitsBeforeTheFirstWriteSoNothingAllocatesMidRun) {
  Trace trace;
  RecordingPort port(trace);
  RecordingWaiter wait(trace);
  const auto settings = Settings(7, 31, 12, 2020, 23, 59, 9, 9, 5, 2, 2, 30);
  const RunReport report = [&] {
    // The trace's storage as the first write finds it must be the one the run ends in.
    struct FirstWrite final : PortWriter {
      explicit FirstWrite(PortWriter& to, Trace& t) : to_(to), trace_(t) {}
      PortAccess Access(std::int32_t p) const override { return to_.Access(p); }
      WriteStatus WriteByte(std::int32_t p, std::uint8_t v) override {
        if (!first) first = trace_.data();
        return to_.WriteByte(p, v);
      }
      PortWriter& to_;
      Trace& trace_;
      const TraceEvent* first = nullptr;
    } watch(port, trace);
    RunReport r = ProgramDevice(settings, 0x378, watch, wait, clock);
    EXPECT_EQ(watch.first, trace.data());
    return r;
  }();
  EXPECT_TRUE(report.Sent());
  EXPECT_EQ(report.writeStampsNs.capacity(), report.writeStampsNs.size());
  EXPECT_EQ(report.writeStartsNs.capacity(), report.writeStartsNs.size());
  EXPECT_EQ(trace.capacity(), trace.size()) << "the waiter was told of more waits than the run made";
}

}  // namespace
