// A run's word on its timing is the wire's: whatever write of a run stalls,
// before its byte reaches the lines or after, the run calls itself
// disturbed exactly where the lines' own timeline may have left a phase's
// tolerance, naming the phase the stall stretched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "MpsseOracle.h"
#include "RunOracle.h"
#include "chosen_port/AdapterRun.h"
#include "chosen_port/ParallelRun.h"
#include "usb_adapter/MpssePieces.h"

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
// stops, holding the lines, until the piece comes (the host saw it complete
// at doneNs: the chip had it by then, at the latest). When each level was
// set, and the cycles of the whole stream, in chip cycles of 30 MHz.
struct ChipTimeline {
  std::vector<std::int64_t> setCycles;
  std::int64_t endCycles = 0;
};

ChipTimeline PlayInPieces(const std::vector<std::uint8_t>& bytes, const std::vector<PieceTaken>& pieces) {
  ChipTimeline chip;
  std::size_t piece = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    while (piece + 1 < pieces.size() && pieces[piece + 1].offset <= i) ++piece;
    const std::int64_t arrives = (pieces[piece].doneNs * 3 + 99) / 100;  // ns to 30 MHz cycles, rounded up
    chip.endCycles = std::max(chip.endCycles, arrives);
    switch (bytes[i]) {
      case 0x82: chip.setCycles.push_back(chip.endCycles), i += 3; break;
      case 0x83: i += 1; break;
      case 0x8E: chip.endCycles += bytes[i + 1] + 1, i += 2; break;
      case 0x8F: chip.endCycles += std::int64_t{bytes[i + 1] + 256 * bytes[i + 2] + 1} * 8, i += 3; break;
      default: ADD_FAILURE() << "unexpected command byte " << int{bytes[i]} << " at " << i; return chip;
    }
  }
  return chip;
}

// Every piece boundary of adapter streams for every hour, minutes in steps
// of 7 and every delay the slider has at its marks, the piece
// there 5 ms late and every other on time: where the chip's own timeline
// has a phase stretched past the tolerance, the run names that phase (the
// one whose level the chip held while it waited), and where it has none,
// no stall is named.
TEST(AdapterTimingTruth, EveryLatePieceIsChargedToThePhaseTheChipHeld) {
  constexpr std::int64_t kLateNs = 5'000'000;
  constexpr std::int64_t kRoundTripNs = 250'000;
  int boundaries = 0, stretched = 0;
  for (const std::int32_t delay : {10, 20, 30})
    for (std::int32_t hour = 0; hour <= 23; ++hour)
      for (std::int32_t minute = 0; minute <= 59; minute += 7) {
        const std::vector<FramePulse> frame = BuildFrame(Settings(3, 15, 6, 2011, hour, minute, 4, 8, 0, 0, 0, delay));
        AdapterStream built(2000);
        ASSERT_TRUE(BuildAdapterStream(frame, delay, built).ok());
        std::vector<std::uint8_t> played = built.stream.Bytes();
        played.push_back(0x83);  // the link's read-back after the run
        const Result<std::vector<StreamPiece>> cut = CutBetweenCommands(played, 512);
        ASSERT_TRUE(cut.ok());
        for (std::size_t late = 1; late < cut.value().size(); ++late) {
          SCOPED_TRACE("delay " + std::to_string(delay) + ", " + std::to_string(hour) + ":" + std::to_string(minute) +
                       ", piece " + std::to_string(late));
          ++boundaries;
          MpssePlayed run;
          for (const StreamPiece& piece : cut.value()) run.pieces.push_back({piece.offset, 0});
          const std::size_t offset = cut.value()[late].offset;
          run.pieces[late].doneNs = MpsseStream::CyclesToNs(built.stream.CyclesAt(offset)) + kLateNs;
          const ChipTimeline chip = PlayInPieces(played, run.pieces);
          run.roundTripNs = kRoundTripNs;
          run.elapsedNs = MpsseStream::CyclesToNs(chip.endCycles) + kRoundTripNs;

          std::string truth;  // the phase the chip's timeline stretched past the tolerance, if one
          for (std::size_t phase = 0; phase + 1 < chip.setCycles.size(); ++phase) {
            const std::int64_t targetNs = built.stampsNs[phase + 1] - built.stampsNs[phase];
            const std::int64_t realNs = MpsseStream::CyclesToNs(chip.setCycles[phase + 1] - chip.setCycles[phase]);
            if (static_cast<double>(realNs - targetNs) > static_cast<double>(targetNs) * kTolerancePercent / 100)
              truth = PhaseName(frame, phase);
          }
          const AdapterTiming timing = CheckAdapterTiming(frame, built, run, kTolerancePercent);
          if (truth.empty()) {
            EXPECT_EQ(timing.stall, "");
          } else {
            ++stretched;
            EXPECT_NE(timing.stall.find(" in " + truth + ", "), std::string::npos) << truth << " | " << timing.stall;
          }
        }
      }
  // The sweep reaches both kinds of boundary.
  EXPECT_GT(stretched, 0);
  EXPECT_LT(stretched, boundaries);
}

}  // namespace
