// A run's word on its timing is the wire's: whatever write of a run stalls,
// before its byte reaches the lines or after, the run calls itself
// disturbed exactly where the lines' own timeline may have left a phase's
// tolerance, naming the phase the stall stretched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "MpsseOracle.h"
#include "RunOracle.h"
#include "usb_adapter/MpssePieces.h"
#include "wires/AdapterRun.h"
#include "wires/ParallelRun.h"

namespace {

constexpr std::int64_t kStallNs = 300'000'000;
// The short run's writes: 40 pulses, two writes each, and the closing one.
constexpr std::size_t kWritesInTheRun = 81;
constexpr double kTolerancePercent = 10;

enum class Stall { None, BeforeTheByte, AfterTheByte };

// A parallel port whose one write, the stalled one, takes the CPU away
// before its byte reaches the lines or after; it notes when each byte
// truly reached them.
class StallingPort final : public PortWriter {
 public:
  StallingPort(FakeClock& clock, std::size_t stalled, Stall how) : clock_(clock), stalled_(stalled), how_(how) {}
  PortAccess Access(std::int32_t) const override { return PortAccess::Ready(); }
  WriteStatus WriteByte(std::int32_t, std::uint8_t) override {
    const bool stalls = landedNs.size() == stalled_;
    if (stalls && how_ == Stall::BeforeTheByte) clock_.Advance(kStallNs);
    landedNs.push_back(clock_.Peek());
    if (stalls && how_ == Stall::AfterTheByte) clock_.Advance(kStallNs);
    return WriteStatus::Done();
  }
  std::vector<std::int64_t> landedNs;

 private:
  FakeClock& clock_;
  std::size_t stalled_;
  Stall how_;
};

class Host final : public ParallelRunHost {
 public:
  explicit Host(PortWriter& port) : port_(port) {}
  PortWriter* OpenPort() override { return &port_; }

 private:
  PortWriter& port_;
};

// The oracle: the phases whose true length, from when each byte reached the
// lines, left the tolerance, by the rules the check promises: a strobe
// (under 1 ms) may be stretched by 100 us, a longer phase may be off by the
// tolerance either way, and the rest after the final pulse may only not be
// cut short.
std::set<std::size_t> TrulyOff(const std::vector<FramePulse>& frame, std::int32_t delay, std::int64_t psPerIteration,
                               const std::vector<std::int64_t>& landedNs) {
  std::set<std::size_t> off;
  for (std::size_t phase = 0; phase + 1 < landedNs.size(); ++phase) {
    const PulseForm& form = FormOf(frame[phase / 2].shape);
    const std::int64_t targetNs = std::int64_t{delay} * (phase % 2 == 0 ? form.on : form.off) * psPerIteration / 1000;
    const std::int64_t realNs = landedNs[phase + 1] - landedNs[phase];
    const bool finalRest = phase + 1 == 2 * frame.size();
    const bool shortPhase = targetNs < 1'000'000;
    const double allowed = static_cast<double>(targetNs) * kTolerancePercent / 100;
    const bool stretched = shortPhase ? realNs - targetNs > 100'000 : static_cast<double>(realNs - targetNs) > allowed;
    const bool cut = !shortPhase && static_cast<double>(targetNs - realNs) > allowed;
    if ((stretched && !finalRest) || cut) off.insert(phase);
  }
  return off;
}

struct Verdict {
  std::set<std::size_t> off;    // what the oracle finds
  std::set<std::size_t> named;  // what the run names, the other candidates of a slow write among them
  bool disturbed = false;
  std::string warning;
};

// clockPs: clock pacing's time per iteration; none: counted loops, which
// the fake clock spends at 2 ns an iteration.
Verdict RunWithAStall(std::size_t stalledWrite, Stall how, std::optional<std::int64_t> clockPs) {
  const std::int64_t psPerIteration = clockPs.value_or(2000);
  constexpr std::int32_t kDelay = 10;
  const TProgrammingSettings settings = Settings(1, 2, 1, 2001, 1, 0, 1, 2, 1, 1, 1, kDelay);
  const std::vector<FramePulse> frame = BuildFrame(settings);
  FakeClock clock(0);
  StallingPort port(clock, stalledWrite, how);
  Host host(port);
  FakeCountedWaiter counted(clock);
  RunProgress progress(frame, kDelay);
  const ParallelPlan plan{0x378, false, clockPs, true, kTolerancePercent, "give --pace clock"};
  const ParallelEnd end = RunOnParallelPort(frame, kDelay, plan, host, counted, clock, progress);
  Verdict verdict;
  verdict.off = TrulyOff(frame, kDelay, psPerIteration, port.landedNs);
  if (!end.check) return verdict;
  verdict.disturbed = end.check->Disturbed();
  verdict.warning = end.outcome.warning;
  for (const PhaseTiming& phase : end.check->disturbed) {
    verdict.named.insert(phase.phase);
    if (phase.orPhase) verdict.named.insert(*phase.orPhase);
  }
  return verdict;
}

// Every write of a short run stalled 300 ms, before its byte or after, under
// clock pacing at the reference pace and at the fastest one, and under
// counted loops (held to the run's own median pace): every phase
// the stall truly put past its tolerance is named, nothing is named that
// neither was nor lies beside the stalled write, and a run whose lines were
// clean is never called disturbed.
TEST(RunTimingTruth, EveryStalledWriteIsJudgedByTheLinesOwnTimeline) {
  constexpr std::size_t kWrites = kWritesInTheRun;
  for (const std::optional<std::int64_t> ps :
       {std::optional<std::int64_t>(2000), std::optional<std::int64_t>(50), std::optional<std::int64_t>()}) {
    for (std::size_t write = 0; write < kWrites; ++write) {
      for (const Stall how : {Stall::BeforeTheByte, Stall::AfterTheByte}) {
        SCOPED_TRACE("write " + std::to_string(write) + (how == Stall::BeforeTheByte ? " before" : " after") +
                     " its byte, " + (ps ? std::to_string(*ps) + " ps an iteration" : "counted loops"));
        const Verdict v = RunWithAStall(write, how, ps);
        for (const std::size_t phase : v.off) EXPECT_TRUE(v.named.count(phase)) << "phase " << phase << " missed";
        for (const std::size_t phase : v.named)
          EXPECT_TRUE(v.off.count(phase) || phase + 1 == write || phase == write)
              << "phase " << phase << " named, though neither off nor beside the stalled write";
        EXPECT_EQ(v.disturbed, !v.named.empty());
        if (v.off.empty() && write + 1 == kWrites) {
          EXPECT_FALSE(v.disturbed) << v.warning;
        }
      }
    }
  }
  const Verdict clean = RunWithAStall(kWrites, Stall::None, 50);
  EXPECT_TRUE(clean.off.empty());
  EXPECT_FALSE(clean.disturbed) << clean.warning;
}

// The three points an attacker tried first, at 0.05 ns an iteration: the
// lead-in's strobe stretched inside the first write is named; a stall
// inside the second names the strobe or the rest after it, the rest being
// the one it stretched; one inside the closing write disturbs nothing the
// device reads.
TEST(RunTimingTruth, TheFirstSecondAndClosingWritesStalledAfterTheirBytes) {
  const Verdict first = RunWithAStall(0, Stall::AfterTheByte, 50);
  EXPECT_EQ(first.off, std::set<std::size_t>{0});
  EXPECT_TRUE(first.disturbed);
  EXPECT_NE(first.warning.find("the level of lead-in's separator lead-in pulse"), std::string::npos) << first.warning;

  const Verdict second = RunWithAStall(1, Stall::AfterTheByte, 50);
  EXPECT_EQ(second.off, std::set<std::size_t>{1});
  EXPECT_NE(second.warning.find("the level of lead-in's separator lead-in pulse or the rest after lead-in's "
                                "separator lead-in pulse: a write that took 300.001 ms may have stretched either"),
            std::string::npos)
      << second.warning;

  const Verdict closing = RunWithAStall(kWritesInTheRun - 1, Stall::AfterTheByte, 50);
  EXPECT_TRUE(closing.off.empty());
  EXPECT_FALSE(closing.disturbed) << closing.warning;
}

// The chip's side of a stream handed over in pieces: it plays the commands
// on its clock, and where the next command's piece has not come yet it
// stops, holding the lines, until the piece comes (at takenNs). When each
// level was set, each read of the lines made (its reply sent at once), and
// the cycles of the whole stream, in chip cycles of 30 MHz.
struct ChipTimeline {
  std::vector<std::int64_t> setCycles;
  std::vector<std::int64_t> readCycles;  // the read-back last
  std::int64_t endCycles = 0;
};

ChipTimeline PlayInPieces(const std::vector<std::uint8_t>& bytes, const std::vector<std::int64_t>& pieceOffsets,
                          const std::vector<std::int64_t>& takenNs) {
  ChipTimeline chip;
  std::size_t piece = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    while (piece + 1 < pieceOffsets.size() && pieceOffsets[piece + 1] <= static_cast<std::int64_t>(i)) ++piece;
    const std::int64_t arrives = (takenNs[piece] * 3 + 99) / 100;  // ns to 30 MHz cycles, rounded up
    chip.endCycles = std::max(chip.endCycles, arrives);
    switch (bytes[i]) {
      case 0x82: chip.setCycles.push_back(chip.endCycles), i += 3; break;
      case 0x83: chip.readCycles.push_back(chip.endCycles), i += 1; break;
      case 0x87: i += 1; break;
      case 0x8E: chip.endCycles += bytes[i + 1] + 1, i += 2; break;
      case 0x8F: chip.endCycles += std::int64_t{bytes[i + 1] + 256 * bytes[i + 2] + 1} * 8, i += 3; break;
      default: ADD_FAILURE() << "unexpected command byte " << int{bytes[i]} << " at " << i; return chip;
    }
  }
  return chip;
}

constexpr std::int64_t kRoundTripNs = 250'000;

// The host's side: it sees a piece taken, or holds a reply, as soon as it
// happens (a reply a bus's round trip after the chip sent it), or later by
// replyLagNs; what happens while it is paused it sees when the pause ends.
struct HostView {
  const char* name;
  std::int64_t pauseNs = 0;  // from just before the piece under test is taken
  std::int64_t replyLagNs = 0;
  std::int64_t readBackLagNs = 0;
};

// One stream and one piece in it, the chip taking that piece lateNs after
// it could reach it (0: just in time) and every other just in time, as a
// chip with little room ahead takes them; what the chip did, and what the
// host saw of it.
struct PlayedRun {
  ChipTimeline chip;
  MpssePlayed seen;
  std::int64_t pauseEndNs = 0;
};

PlayedRun PlayWithAHost(AdapterStream& built, const std::vector<StreamPiece>& cut, std::size_t piece,
                        std::int64_t lateNs, const HostView& host) {
  std::vector<std::uint8_t> bytes = built.stream.Bytes();
  bytes.insert(bytes.end(), {0x83, 0x87});  // the link's read-back after the run
  std::vector<std::int64_t> offsets, takenNs;
  for (const StreamPiece& each : cut) {
    offsets.push_back(static_cast<std::int64_t>(each.offset));
    takenNs.push_back(MpsseStream::CyclesToNs(built.stream.CyclesAt(each.offset)));
  }
  takenNs[piece] += lateNs;
  PlayedRun run;
  run.chip = PlayInPieces(bytes, offsets, takenNs);
  const std::int64_t pauseFromNs = takenNs[piece] - lateNs - 1'000'000;
  run.pauseEndNs = host.pauseNs > 0 ? pauseFromNs + host.pauseNs : 0;
  auto sees = [&](std::int64_t ns) { return ns >= pauseFromNs && ns < run.pauseEndNs ? run.pauseEndNs : ns; };
  for (std::size_t each = 0; each < cut.size(); ++each)
    run.seen.pieces.push_back({cut[each].offset, sees(takenNs[each])});
  run.seen.roundTripNs = kRoundTripNs;
  for (std::size_t read = 0; read < run.chip.readCycles.size(); ++read) {
    const std::int64_t heldNs = sees(MpsseStream::CyclesToNs(run.chip.readCycles[read]) + kRoundTripNs);
    const bool readBack = read + 1 == run.chip.readCycles.size();
    if (readBack)
      run.seen.elapsedNs = heldNs + host.readBackLagNs;
    else
      run.seen.samplesNs.push_back(heldNs + host.replyLagNs);
  }
  return run;
}

// The phase the chip's own timeline stretched past the tolerance, if one.
std::string TrulyStretched(const std::vector<FramePulse>& frame, const AdapterStream& built, const ChipTimeline& chip) {
  std::string truth;
  for (std::size_t phase = 0; phase + 1 < chip.setCycles.size(); ++phase) {
    const std::int64_t targetNs = built.stampsNs[phase + 1] - built.stampsNs[phase];
    const std::int64_t realNs = MpsseStream::CyclesToNs(chip.setCycles[phase + 1] - chip.setCycles[phase]);
    if (static_cast<double>(realNs - targetNs) > static_cast<double>(targetNs) * kTolerancePercent / 100)
      truth = PhaseName(frame, phase);
  }
  return truth;
}

// Every piece boundary of adapter streams for every hour, minutes in steps
// of 7 and every delay the slider has at its marks: fn gets each stream and
// the boundary's piece.
void ForEveryPieceBoundary(const std::function<void(const std::vector<FramePulse>&, AdapterStream&,
                                                    const std::vector<StreamPiece>&, std::size_t)>& fn) {
  for (const std::int32_t delay : {10, 20, 30})
    for (std::int32_t hour = 0; hour <= 23; ++hour)
      for (std::int32_t minute = 0; minute <= 59; minute += 7) {
        const std::vector<FramePulse> frame = BuildFrame(Settings(3, 15, 6, 2011, hour, minute, 4, 8, 0, 0, 0, delay));
        AdapterStream built(2000);
        ASSERT_TRUE(BuildAdapterStream(frame, delay, built).ok());
        std::vector<std::uint8_t> played = built.stream.Bytes();
        played.insert(played.end(), {0x83, 0x87});
        const Result<std::vector<StreamPiece>> cut = CutBetweenCommands(played, 512);
        ASSERT_TRUE(cut.ok());
        for (std::size_t piece = 1; piece < cut.value().size(); ++piece) {
          SCOPED_TRACE("delay " + std::to_string(delay) + ", " + std::to_string(hour) + ":" + std::to_string(minute) +
                       ", piece " + std::to_string(piece));
          fn(frame, built, cut.value(), piece);
        }
      }
}

// Each piece boundary with the piece there 5 ms late and every other on
// time, the host seeing all as it happens: where the chip's own timeline has
// a phase stretched past the tolerance, the run names that phase (the one
// whose level the chip held while it waited), and where it has none, no
// stall is named.
TEST(AdapterTimingTruth, EveryLatePieceIsChargedToThePhaseTheChipHeld) {
  int boundaries = 0, stretched = 0;
  ForEveryPieceBoundary([&](const std::vector<FramePulse>& frame, AdapterStream& built,
                            const std::vector<StreamPiece>& cut, std::size_t piece) {
    ++boundaries;
    const PlayedRun run = PlayWithAHost(built, cut, piece, 5'000'000, HostView{"prompt"});
    const std::string truth = TrulyStretched(frame, built, run.chip);
    const AdapterTiming timing = CheckAdapterTiming(frame, built, run.seen, kTolerancePercent);
    if (truth.empty()) {
      EXPECT_EQ(timing.stall, "");
    } else {
      ++stretched;
      EXPECT_NE(timing.stall.find(" in " + truth + ", "), std::string::npos) << truth << " | " << timing.stall;
    }
  });
  // The sweep reaches both kinds of boundary.
  EXPECT_GT(stretched, 0);
  EXPECT_LT(stretched, boundaries);
}

class AdapterHostTruth : public testing::TestWithParam<HostView> {};

// Each piece boundary again, the chip waiting there 5 ms or not at all,
// under a host that paused from just before the piece was taken, or read
// its replies late: a wait that stretched a phase past the tolerance is
// still named, whatever the host saw late; a chip that never waited is
// called clean wherever a reply came in time after the pause; and what is
// not called clean otherwise is said to be unproven, never disturbed.
TEST_P(AdapterHostTruth, NeverHidesAWaitAndCallsACleanChipClean) {
  const HostView& host = GetParam();
  int clean = 0, unproven = 0;
  ForEveryPieceBoundary([&](const std::vector<FramePulse>& frame, AdapterStream& built,
                            const std::vector<StreamPiece>& cut, std::size_t piece) {
    for (const std::int64_t lateNs : {std::int64_t{0}, std::int64_t{5'000'000}}) {
      SCOPED_TRACE("the chip takes the piece " + std::to_string(lateNs) + " ns late");
      const PlayedRun run = PlayWithAHost(built, cut, piece, lateNs, host);
      const std::string truth = TrulyStretched(frame, built, run.chip);
      const AdapterTiming timing = CheckAdapterTiming(frame, built, run.seen, kTolerancePercent);
      EXPECT_FALSE(timing.lengthOff) << timing.summary;
      if (!truth.empty()) {
        EXPECT_NE(timing.stall.find(" in " + truth + ", "), std::string::npos) << truth << " | " << timing.stall;
        continue;
      }
      // A chip that never waited, with a reading of the lines it made after
      // the pause that the host held with no lag of its own. (Where it did
      // wait, within a phase's tolerance, every later reply carries that
      // wait, and any piece seen late in the pause may have been where.)
      const bool replyInTime =
          lateNs == 0 && host.replyLagNs == 0 &&
          std::any_of(run.chip.readCycles.begin(), run.chip.readCycles.end() - 1,
                      [&](std::int64_t cycles) { return MpsseStream::CyclesToNs(cycles) >= run.pauseEndNs; });
      if (replyInTime || timing.latePieces == 0) {
        EXPECT_EQ(timing.stall, "") << "a clean run called unproven";
        ++clean;
      } else if (!timing.stall.empty()) {
        EXPECT_EQ(
            AdapterDisturbedMessage(timing, kTolerancePercent).rfind("The run's timing cannot be proven clean: ", 0),
            0u);
        ++unproven;
      }
    }
  });
  EXPECT_GT(clean, 0);
  // A host that paused, then was slow with every reply, leaves some runs
  // unproven.
  if (host.pauseNs > 0 && host.replyLagNs > 0) {
    EXPECT_GT(unproven, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, AdapterHostTruth,
                         testing::Values(HostView{"Prompt"},
                                         // The sender stopped for 5 s (Ctrl-Z), reading the read-back 12 ms late
                                         // at the end, as a loaded host does.
                                         HostView{"PausedThenLateForTheReadBack", 5'000'000'000, 0, 12'000'000},
                                         HostView{"PausedBriefly", 300'000'000, 0, 0},
                                         // Every reply read 12 ms late: only bounds looser than a count
                                         // pulse's tolerance.
                                         HostView{"PausedAndSlowToReadEveryReply", 5'000'000'000, 12'000'000,
                                                  12'000'000},
                                         HostView{"SlowToReadEveryReply", 0, 12'000'000, 12'000'000}),
                         [](const testing::TestParamInfo<HostView>& info) { return std::string(info.param.name); });

}  // namespace
