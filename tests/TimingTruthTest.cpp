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
#include "RunOracle.h"
#include "chosen_port/ParallelRun.h"

namespace {

constexpr std::int64_t kStallNs = 300'000'000;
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
  constexpr std::size_t kWrites = 2 * 40 + 1;
  for (const std::optional<std::int64_t> ps : {std::optional<std::int64_t>(2000), std::optional<std::int64_t>(50),
                                                std::optional<std::int64_t>()}) {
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

  const Verdict closing = RunWithAStall(2 * 40, Stall::AfterTheByte, 50);
  EXPECT_TRUE(closing.off.empty());
  EXPECT_FALSE(closing.disturbed) << closing.warning;
}

}  // namespace
