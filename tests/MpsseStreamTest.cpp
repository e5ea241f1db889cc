#include "usb_adapter/MpsseStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "MpsseOracle.h"
#include "RunOracle.h"
#include "programming/ClockWaiter.h"
#include "programming/ProgramDevice.h"
#include "usb_adapter/MpssePieces.h"

namespace {

struct WaitCase {
  const char* name;
  std::int64_t picosecondsPerIteration;
  std::int32_t iterations;
  std::vector<std::uint8_t> bytes;
};

class MpsseWaits : public testing::TestWithParam<WaitCase> {};

// Waits as the command set spells them: eight-cycle units of at most 65536
// a command, then single cycles.
TEST_P(MpsseWaits, AreSpelledInTheFewestCommands) {
  MpsseStream stream(GetParam().picosecondsPerIteration);
  stream.Wait(GetParam().iterations);
  EXPECT_EQ(stream.Bytes(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MpsseWaits,
    testing::Values(WaitCase{"Nothing", 2000, 0, {}}, WaitCase{"BelowHalfACycle", 2000, 8, {}},  // 16 ns
                    WaitCase{"OneCycle", 2000, 9, {0x8E, 0x00}},                                 // 18 ns
                    WaitCase{"SevenCycles", 100000, 2, {0x8E, 0x05}},                            // 200 ns: 6 cycles
                    WaitCase{"EightCycles", 800000 / 3 + 1, 1, {0x8F, 0x00, 0x00}},
                    WaitCase{"StrobeOf20us", 2000, 10000, {0x8F, 0x4A, 0x00}},  // 600 cycles
                    WaitCase{"TwoMicroseconds", 2000, 1000, {0x8F, 0x06, 0x00, 0x8E, 0x03}},
                    WaitCase{"WholeCommand", 2000, 8738133, {0x8F, 0xFF, 0xFF}},                 // 524288 cycles
                    WaitCase{"PastOneCommand", 2000, 8738167, {0x8F, 0xFF, 0xFF, 0x8E, 0x01}}),  // 524290 cycles
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// Where the chip stands at each command of a wait, and past its end, as
// the command set counts the cycles of the commands before it.
TEST_P(MpsseWaits, AreCountedFromEveryCommandsStart) {
  MpsseStream stream(GetParam().picosecondsPerIteration);
  stream.Wait(GetParam().iterations);
  const std::vector<std::uint8_t>& bytes = stream.Bytes();
  for (std::size_t at = 0; at < bytes.size();) {
    const std::int64_t before = PlayOnChip({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)}).cycles;
    const std::size_t length = bytes[at] == 0x8E ? 2 : 3;
    for (std::size_t inside = at; inside < at + length; ++inside) EXPECT_EQ(stream.CyclesAt(inside), before) << inside;
    at += length;
  }
  EXPECT_EQ(stream.CyclesAt(bytes.size()), PlayOnChip(bytes).cycles);
}

// Each wait is rounded against the run's schedule, not on its own, so a
// thousand waits too short for a cycle each still add up.
TEST(MpsseStream, RoundsAgainstTheScheduleSoNothingAddsUp) {
  MpsseStream stream(1000);  // 1 ns: 0.03 cycles an iteration
  for (int i = 0; i < 1000; ++i) stream.Wait(1);
  EXPECT_EQ(PlayOnChip(stream.Bytes()).cycles, 30);
  EXPECT_EQ(stream.Cycles(), 30);
  EXPECT_EQ(stream.NowNs(), 1000);
}

// A whole run at the longest delay played through the stream: every level in
// the run's order, each at the time the stream's clock stamped it, and each
// phase within one TCK cycle of its iterations times the iteration's time.
TEST(MpsseStream, CarriesAWholeRunWithinOneCycleAPhase) {
  TProgrammingSettings settings = Settings(1, 1, 1, 2000, 23, 59, 0, 0);  // a long run at the longest delay
  settings.DelayFactor = kMaxDelayFactor;
  constexpr std::int64_t kPs = 2345;  // no whole number of cycles
  MpsseStream stream(kPs);
  const RunReport report = ProgramDevice(settings, 0, stream, stream, stream);
  ASSERT_TRUE(report.Sent()) << report.message;

  const Trace expected = ExpectedRun(settings, 0);
  const PlayedOnChip played = PlayOnChip(stream.Bytes());
  ASSERT_EQ(played.levels.size(), report.writeStampsNs.size());
  std::size_t write = 0;
  std::int64_t iterations = 0;
  for (const TraceEvent& event : expected) {
    if (event.kind == TraceEvent::Kind::Wait) {
      iterations = event.value;
      continue;
    }
    ASSERT_LT(write, played.levels.size());
    const auto [cycle, level] = played.levels[write];
    EXPECT_EQ(level, event.value) << "write " << write;
    EXPECT_EQ(report.writeStampsNs[write], MpsseStream::CyclesToNs(cycle)) << "write " << write;
    if (write > 0) {
      const std::int64_t phasePs = (cycle - played.levels[write - 1].first) * 1000000 / 30;
      EXPECT_LE(std::llabs(phasePs - iterations * kPs), 33334) << "phase before write " << write;
    }
    ++write;
  }
  EXPECT_EQ(write, played.levels.size());
  EXPECT_EQ(played.levels.back().second, 0x00);
}

// The shortest and the longest runs any accepted options make, each as long
// on the chip as its iterations times the iteration's time, within a cycle:
// the longest, every field at its most at delay 30 and 100 ns an iteration,
// lasts over half an hour, past where 64-bit nanoseconds from cycles wrapped.
struct RunLengthCase {
  const char* name;
  bool longest;
  std::int64_t picosecondsPerIteration;
};

class MpsseRunLength : public testing::TestWithParam<RunLengthCase> {};

TEST_P(MpsseRunLength, IsItsIterationsTimesTheIterationsTime) {
  TProgrammingSettings s;
  s.Weekday = s.DayOfMonth = s.Month = 1, s.Year = 2000;
  s.DelayFactor = kMinDelayFactor;
  if (GetParam().longest) {
    s.Weekday = 7, s.DayOfMonth = 31, s.Month = 12, s.Year = 2020, s.Hour = 23, s.Minute = 59, s.Key1 = s.Key2 = 9;
    s.KeyMode = 5, s.RelayMode = 2, s.ResetMode = 2, s.DelayFactor = kMaxDelayFactor;
  }
  MpsseStream stream(GetParam().picosecondsPerIteration);
  const RunReport report = ProgramDevice(s, 0, stream, stream, stream);
  ASSERT_TRUE(report.Sent()) << report.message;
  std::int64_t iterations = 0;
  for (const TraceEvent& event : ExpectedRun(s, 0))
    if (event.kind == TraceEvent::Kind::Wait) iterations += event.value;
  // Picoseconds as a double: exact enough for a one-cycle bound, and free of
  // the overflow under test.
  const double ns = static_cast<double>(iterations) * static_cast<double>(GetParam().picosecondsPerIteration) / 1000;
  EXPECT_LE(std::abs(static_cast<double>(stream.NowNs()) - ns), 34.0) << stream.NowNs() << " ns for " << ns;
  EXPECT_GT(report.writeStampsNs.back(), report.writeStampsNs.front());
}

INSTANTIATE_TEST_SUITE_P(Cases, MpsseRunLength,
                         testing::Values(RunLengthCase{"ShortestAtTheFastestIteration", false, 50},
                                         RunLengthCase{"LongestAtTheReferenceIteration", true, 2000},
                                         RunLengthCase{"LongestAtTheSlowestIteration", true, 100000}),
                         [](const testing::TestParamInfo<RunLengthCase>& info) {
                           return std::string(info.param.name);
                         });

// A whole run's stream with its read-back, cut for high-speed (512-byte)
// and full-speed (64-byte) packets: the pieces tile the stream, none is
// longer than a packet, and each starts where a command does.
// Where the chip stands at each command of a run's stream, as the command
// set counts it: what the starvation proof holds each piece's arrival to.
TEST(MpsseStream, KnowsTheChipsCycleAtEveryCommand) {
  MpsseStream stream(kReferencePicosecondsPerIteration);
  ASSERT_TRUE(ProgramDevice(Settings(7, 31, 12, 2020, 23, 59, 9, 9, 5, 2, 2, 10), 0, stream, stream, stream).Sent());
  const std::vector<std::uint8_t>& bytes = stream.Bytes();
  std::int64_t cycles = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = bytes[i] == 0x8E ? 2 : 3;
    for (std::size_t inside = i; inside < i + length; ++inside) ASSERT_EQ(stream.CyclesAt(inside), cycles) << inside;
    if (bytes[i] == 0x8E) cycles += bytes[i + 1] + 1;
    if (bytes[i] == 0x8F) cycles += std::int64_t{bytes[i + 1] + 256 * bytes[i + 2] + 1} * 8;
    i += length;
  }
  EXPECT_EQ(cycles, stream.Cycles());
  EXPECT_EQ(stream.CyclesAt(bytes.size()), stream.Cycles());
}

// Sampled at each phase's end, the stream reads the lines once before each
// write but the first, in the cycle of that write: the level the phase held
// at its very end.
TEST(MpsseStream, ReadsTheLinesAtTheEndOfEveryPhase) {
  MpsseStream stream(2345, MpsseStream::Samples::AtEachPhaseEnd);
  ASSERT_TRUE(ProgramDevice(Settings(1, 1, 1, 2000, 23, 0, 0, 0), 0, stream, stream, stream).Sent());
  const PlayedOnChip played = PlayOnChip(stream.Bytes());
  ASSERT_EQ(played.reads.size() + 1, played.levels.size());
  for (std::size_t i = 0; i < played.reads.size(); ++i)
    EXPECT_EQ(played.reads[i], played.levels[i + 1].first) << "read " << i;
}

TEST(MpssePieces, AreWholeCommandsOfAPacketAtMost) {
  TProgrammingSettings settings = Settings(1, 1, 1, 2000, 23, 0, 0, 0);
  settings.DelayFactor = kMaxDelayFactor;
  MpsseStream stream(2000);
  ASSERT_TRUE(ProgramDevice(settings, 0, stream, stream, stream).Sent());
  std::vector<std::uint8_t> bytes = stream.Bytes();
  bytes.insert(bytes.end(), {0x83, 0x87});
  std::vector<std::size_t> commandStarts;
  for (std::size_t at = 0; at < bytes.size();) {
    commandStarts.push_back(at);
    at += bytes[at] == 0x8E ? 2 : bytes[at] == 0x83 || bytes[at] == 0x87 ? 1 : 3;
  }
  for (const std::size_t packet : {std::size_t{512}, std::size_t{64}}) {
    const auto cut = CutBetweenCommands(bytes, packet);
    ASSERT_TRUE(cut.ok()) << cut.error();
    std::size_t next = 0;
    for (const StreamPiece& piece : cut.value()) {
      EXPECT_EQ(piece.offset, next);
      EXPECT_LE(piece.length, packet);
      if (piece.offset + piece.length < bytes.size()) {
        EXPECT_GT(piece.length, packet - 3) << "a piece ended before the next command would overfill it";
      }
      EXPECT_TRUE(std::binary_search(commandStarts.begin(), commandStarts.end(), piece.offset)) << piece.offset;
      next = piece.offset + piece.length;
    }
    EXPECT_EQ(next, bytes.size());
  }
}

// Streams of known commands cut at a packet's size: a command that just
// fills the packet stays in it, and nothing makes no piece at all.
struct CutCase {
  const char* name;
  std::vector<std::uint8_t> stream;
  std::size_t packet;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // offset, length
};

class MpsseCuts : public testing::TestWithParam<CutCase> {};

TEST_P(MpsseCuts, FallBetweenCommands) {
  const auto cut = CutBetweenCommands(GetParam().stream, GetParam().packet);
  ASSERT_TRUE(cut.ok()) << cut.error();
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  for (const StreamPiece& piece : cut.value()) pieces.emplace_back(piece.offset, piece.length);
  EXPECT_EQ(pieces, GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MpsseCuts,
    testing::Values(
        CutCase{"Empty", {}, 6, {}},
        CutCase{"TwoSetsFillingThePacket", {0x82, 0x01, 0xFF, 0x82, 0x02, 0xFF}, 6, {{0, 6}}},
        CutCase{"ASetPastThePacket", {0x82, 0x01, 0xFF, 0x82, 0x02, 0xFF, 0x82, 0x03, 0xFF}, 6, {{0, 6}, {6, 3}}},
        CutCase{"AWaitAndAReadFillingThePacket", {0x8E, 0x03, 0x8F, 0x00, 0x01, 0x83}, 6, {{0, 6}}},
        CutCase{"ReadsAfterAFullPacket", {0x8F, 0x00, 0x01, 0x8E, 0x03, 0x83, 0x83, 0x87}, 6, {{0, 6}, {6, 2}}}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// The reads of the lines a stream holds: the bytes the chip sends back,
// counted by command, never by a byte that only looks like a read.
struct ReadsCase {
  const char* name;
  std::vector<std::uint8_t> stream;
  std::size_t reads;
};

class MpsseReads : public testing::TestWithParam<ReadsCase> {};

TEST_P(MpsseReads, AreCountedByCommand) { EXPECT_EQ(ReadsIn(GetParam().stream), GetParam().reads); }

INSTANTIATE_TEST_SUITE_P(
    Streams, MpsseReads,
    testing::Values(ReadsCase{"Empty", {}, 0}, ReadsCase{"None", {0x82, 0x00, 0xFF, 0x8E, 0x07}, 0},
                    ReadsCase{"OneAtTheEnd", {0x82, 0x00, 0xFF, 0x83, 0x87}, 1},
                    // 0x83 as a set's level and as a wait's length is no read.
                    ReadsCase{"ReadLikeArguments", {0x82, 0x83, 0xFF, 0x83, 0x8F, 0x83, 0x83, 0x83}, 2},
                    // Counting stops where the stream stops being commands.
                    ReadsCase{"StopsAtANonCommand", {0x83, 0x10, 0x83, 0x83}, 1}),
    [](const testing::TestParamInfo<ReadsCase>& info) { return std::string(info.param.name); });

TEST(MpssePieces, RefuseWhatIsNoCommandOfTheStream) {
  const std::vector<std::vector<std::uint8_t>> broken{
      {0x82, 0xFB, 0xFF, 0x10, 0x00},  // a data-shifting command
      {0x82, 0xFB, 0xFF, 0x8F, 0x00},  // a wait cut short
  };
  for (const auto& bytes : broken) EXPECT_FALSE(CutBetweenCommands(bytes, 512).ok());
}

}  // namespace
