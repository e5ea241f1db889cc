// Every run checks its own timing, a stop ends a clock-paced run at once,
// and the progress line never holds the run: the sender on a fake clock.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <streambuf>
#include <thread>

#include "RunOracle.h"
#include "SenderFixture.h"
#include "TestFolder.h"
#include "base/Lowercase.h"
#include "waveform/FrameDecoder.h"

namespace {

// At 2 ns an iteration and delay 20, phase 6 (the level of hour's first
// count pulse, 60 ms) ends this long after the run's first write.
constexpr std::int64_t kHourCountEndsNs =
    std::int64_t{40000} + 1080000000 + 40000 + 640000000 + 40000 + 760000000 + 60000000;

struct TimingCase {
  const char* name;
  std::vector<std::string> options;
  int stalledWait;            // counted pacing: the wait that takes longer
  std::int64_t clockStallAt;  // clock pacing: when the host takes the CPU away
  std::int64_t stallNs;
  int exit;
};

class RunTiming : public Sender, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(RunTiming, ADisturbedRunExits4AndNamesThePhase) {
  const TimingCase& c = GetParam();
  FakeCountedWaiter stalled(fakeClock, c.stalledWait, c.stallNs);
  RecordingWaiter wait(sent, &stalled);
  fakeClock.stallAtNs = c.clockStallAt;
  fakeClock.stallNs = c.clockStallAt >= 0 ? c.stallNs : 0;
  EXPECT_EQ(Run(With(c.options), &wait), c.exit) << err.str();
  const bool simulated = std::find(c.options.begin(), c.options.end(), "--simulate") != c.options.end();
  if (c.exit == kExitTimingDisturbed) {
    EXPECT_NE(err.str().find("timing was disturbed: the level of hour's count pulse 1 lasted "), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find(simulated ? "Nothing was sent to any port"
                                       : "The device may have misread it and should be programmed again."),
              std::string::npos)
        << err.str();
    // After counted loops, the way that does not depend on this PC.
    const bool counted = std::find(c.options.begin(), c.options.end(), "clock") == c.options.end();
    EXPECT_EQ(err.str().find("Clock pacing does not depend on this PC's speed and load: give --pace clock.") !=
                  std::string::npos,
              counted && !simulated)
        << err.str();
  } else {
    EXPECT_EQ(err.str().find("disturbed"), std::string::npos) << err.str();
  }
  // Disturbed or not, the run went out whole.
  if (!simulated) {
    Trace writes;
    for (const TraceEvent& e : sent)
      if (e.kind == TraceEvent::Kind::Write) writes.push_back(e);
    Trace expected;
    for (const TraceEvent& e : ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378))
      if (e.kind == TraceEvent::Kind::Write) expected.push_back(e);
    EXPECT_EQ(writes, expected);
  }
}

const std::vector<std::string> kClock{"--pace", "clock"};
std::vector<std::string> And(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunTiming,
    ::testing::Values(
        TimingCase{"CountedUndisturbed", {"--simulate"}, -1, -1, 0, kExitDone},
        TimingCase{"CountedStalled", {"--simulate"}, 6, -1, 10000000, kExitTimingDisturbed},
        TimingCase{"CountedStalledRealRun", {}, 6, -1, 10000000, kExitTimingDisturbed},
        TimingCase{
            "CountedStalledWithinAWiderTolerance", {"--simulate", "--tolerance", "20"}, 6, -1, 10000000, kExitDone},
        TimingCase{"ClockUndisturbed", And(kClock, {"--simulate"}), -1, -1, 0, kExitDone},
        // The host stalls in the spin before the write that ends the count pulse.
        TimingCase{"ClockStalled", And(kClock, {"--simulate"}), -1, kHourCountEndsNs - 300000, 10000000,
                   kExitTimingDisturbed},
        TimingCase{"ClockStalledRealRun", kClock, -1, kHourCountEndsNs - 300000, 10000000, kExitTimingDisturbed}),
    [](const auto& info) { return std::string(info.param.name); });

// A simulated run the host stalled in a rest, to 2, 5 and 50 times the
// lead-in's rest: its dump carries the stall, and decode still reads the
// run whole, naming the rest.
TEST_F(Sender, AStalledRunsDumpDecodesWholeAndNamesTheStretchedRest) {
  const TProgrammingSettings settings = Settings(3, 15, 6, 2011, 13, 37, 4, 8);
  const std::vector<FramePulse> frame = BuildFrame(settings);
  std::size_t lastTimeEnd = 0;  // the second advance pulse after the time group
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (std::string(frame[i].part) == "time end") lastTimeEnd = i;
  constexpr std::int64_t kNsPerIteration = 2, kDelay = 20;
  const std::int64_t leadInRestNs = kNsPerIteration * kDelay * FormOf(PulseShape::SeparatorLeadIn).off;
  const std::int64_t restNs = kNsPerIteration * kDelay * FormOf(frame[lastTimeEnd].shape).off;
  const std::string path = (TestFolder() / "stalled.vcd").string();
  for (const int times : {2, 5, 50}) {
    SCOPED_TRACE(times);
    FakeCountedWaiter stalled(fakeClock, static_cast<int>(2 * lastTimeEnd + 1), times * leadInRestNs - restNs);
    RecordingWaiter wait(sent, &stalled);
    ASSERT_EQ(Run(With({"--simulate", "--quiet", "--vcd", path}), &wait), kExitTimingDisturbed) << err.str();
    out.str("");
    err.str("");
    EXPECT_EQ(Run({"decode", path}), kExitDone) << err.str();
    EXPECT_EQ(out.str(), FormatDecoded(settings));
    EXPECT_NE(err.str().find("the rest after time end's advance pulse 2 lasted " + std::to_string(times) +
                             ".0 times the rest after the lead-in"),
              std::string::npos)
        << err.str();
  }
}

TEST_F(Sender, ToleranceIsAPercentFrom1To50ForRunsThatHaveTiming) {
  for (const char* taken : {"1", "50", "2.5"}) EXPECT_EQ(Run(With({"--simulate", "--tolerance", taken})), kExitDone);
  for (const char* refused : {"0.5", "51", "ten", ""})
    EXPECT_EQ(Run(With({"--simulate", "--tolerance", refused})), kExitUsage) << refused;
  err.str("");
  EXPECT_EQ(Run(With({"--dry-run", "--tolerance", "10"})), kExitUsage);
  EXPECT_NE(err.str().find("--tolerance goes with a real or simulated run"), std::string::npos) << err.str();
}

// Ctrl-C during a clock-paced rest of 81 s: the run ends at rest, held for
// the frame's shortest rest (1 500 000 iterations of 100 ns at delay 30,
// 4.5 s), then at the closing level, within 50 ms past that.
TEST_F(Sender, AStopEndsALongClockPacedPhaseAtOnce) {
  constexpr std::int64_t kStopAt = 5000000000;
  bool raised = false;
  fakeClock.onLook = [&](std::int64_t now) {
    if (now >= kStopAt && !raised) {
      raised = true;
      std::raise(SIGINT);
    }
  };
  EXPECT_EQ(Run(With({"--pace", "clock", "--iteration-ns", "100", "--delay", "30"})), kExitSignalBase + SIGINT);
  ASSERT_TRUE(raised);
  constexpr std::int64_t kHoldNs = 4'500'000'000;
  EXPECT_GE(fakeClock.Peek() - kStopAt, kHoldNs);
  EXPECT_LE(fakeClock.Peek() - kStopAt, kHoldNs + 50000000);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], TraceEvent::Write(0x378, 0xFF));
  EXPECT_EQ(sent.back(), TraceEvent::Write(0x378, 0x00));
}

// A terminal that takes nothing (Ctrl-S): every write gets through while
// the progress line waits for it.
class StuckTerminal : public std::streambuf {
 public:
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    wake_.notify_all();
  }
  bool Holding() const { return holding_; }

 protected:
  int overflow(int c) override {
    std::unique_lock lock(mutex_);
    holding_ = !released_;
    wake_.wait(lock, [this] { return released_; });
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    overflow(0);
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
  std::atomic<bool> holding_{false};
};

// Notes when the closing level went out.
class ClosingWatch final : public PortWriter {
 public:
  explicit ClosingWatch(PortWriter& to) : to_(to) {}
  PortAccess Access(std::int32_t port) const override { return to_.Access(port); }
  WriteStatus WriteByte(std::int32_t port, std::uint8_t value) override {
    WriteStatus status = to_.WriteByte(port, value);
    if (value == 0x00) closed = true;
    return status;
  }
  std::atomic<bool> closed{false};

 private:
  PortWriter& to_;
};

// Waits until a condition holds, for a few seconds at most.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

// Holds the run at its first wait until the terminal holds the progress line.
class AfterTheTerminalStuck final : public Waiter {
 public:
  AfterTheTerminalStuck(const StuckTerminal& terminal, Waiter& then) : terminal_(terminal), then_(then) {}
  void Wait(std::int32_t iterations) override {
    if (!waited_) waited_ = Eventually([this] { return terminal_.Holding(); });
    then_.Wait(iterations);
  }

 private:
  const StuckTerminal& terminal_;
  Waiter& then_;
  bool waited_ = false;
};

// Counted loops on the fake clock at a PC's own pace.
class PacedLoops final : public Waiter {
 public:
  PacedLoops(FakeClock& clock, double nsPerIteration) : clock_(clock), nsPerIteration_(nsPerIteration) {}
  void Wait(std::int32_t iterations) override {
    clock_.Advance(static_cast<std::int64_t>(iterations * nsPerIteration_));
  }

 private:
  FakeClock& clock_;
  double nsPerIteration_;
};

struct PaceCase {
  const char* name;
  double nsPerIteration;  // this PC's, against the reference PC's 2 ns
  std::vector<std::string> options;
  int exit;
  const char* says;  // empty: nothing said of the pace
};

class CountedPace : public Sender, public ::testing::WithParamInterface<PaceCase> {};

// A PC whose loops run too far from the reference pace for the delay
// factor (10 to 30 against the reference's 20) to make up is told so
// plainly, and told what to do; one the factor can make up for is not.
TEST_P(CountedPace, SaysPlainlyWhenNoDelayFactorCanMakeUpThePC) {
  PacedLoops loops(fakeClock, GetParam().nsPerIteration);
  EXPECT_EQ(Run(With(GetParam().options), &loops), GetParam().exit) << err.str();
  if (*GetParam().says == '\0') {
    EXPECT_EQ(err.str().find("times as"), std::string::npos) << err.str();
  } else {
    EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountedPace,
    ::testing::Values(
        PaceCase{
            "EightTimesAsFast",
            0.25,
            {},
            kExitTimingDisturbed,
            "tarvolin-send: This PC ran the loops 8.0 times as fast as the reference PC: every pulse was 8.0 times "
            "short, more than the delay factor can make up. The device may have misread the run and should be "
            "programmed again. Clock pacing does not depend on this PC's speed and load: give --pace clock."},
        PaceCase{"FiveTimesAsSlow",
                 10.0,
                 {},
                 kExitTimingDisturbed,
                 "This PC ran the loops 5.0 times as slow as the reference PC: every pulse was 5.0 times long"},
        PaceCase{"FastButWithinTheFactor", 1.5, {}, kExitDone, ""},
        PaceCase{"SlowButWithinTheFactor", 3.5, {}, kExitDone, ""},
        PaceCase{"ASimulationTooFast",
                 0.25,
                 {"--simulate"},
                 kExitTimingDisturbed,
                 "In the simulated run this PC ran the loops 8.0 times as fast as the reference PC"},
        PaceCase{"ClockPacingIsNeverJudgedSo", 0.25, {"--pace", "clock"}, kExitDone, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A progress line whose thread the system will not start (the user's
// process limit reached) refuses the run before anything is sent, in words,
// rather than ending the program on an exception. It needs a user whose
// process count can be limited: root, turned into nobody for the child.
TEST_F(Sender, AProgressLineThatCannotStartRefusesTheRunInWords) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the child as a user whose processes it can limit";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    const rlimit oneProcess{1, 1};
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || setrlimit(RLIMIT_NPROC, &oneProcess) != 0) _exit(10);
    terminal = true;  // the line is drawn on a terminal only
    const int status = Run(With({"--pace", "clock"}));
    const bool said = err.str().find("The run's progress line cannot start: ") != std::string::npos &&
                      err.str().find("Nothing was sent.") != std::string::npos;
    _exit(status == kExitNotSent && said && sent.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A background job's progress line is not drawn, and while the run goes a
// terminal set to stop background writers (stty tostop) cannot stop it:
// SIGTTOU is ignored for the run, and put back after.
TEST_F(Sender, ABackgroundJobDrawsNoProgressAndCannotBeStoppedByTheTerminal) {
  terminal = true;
  adjust = [](SendContext& context) { context.errInForeground = [] { return false; }; };
  std::signal(SIGTTOU, SIG_DFL);
  struct TtouWatch final : Waiter {
    explicit TtouWatch(Waiter& then) : then_(then) {}
    void Wait(std::int32_t iterations) override {
      struct sigaction now {};
      sigaction(SIGTTOU, nullptr, &now);
      ignoredThroughout = ignoredThroughout && now.sa_handler == SIG_IGN;
      then_.Wait(iterations);
    }
    Waiter& then_;
    bool ignoredThroughout = true;
  } watch(waiter);
  ASSERT_EQ(Run(kBase, &watch), kExitDone) << err.str();
  EXPECT_TRUE(watch.ignoredThroughout);
  struct sigaction after {};
  sigaction(SIGTTOU, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  EXPECT_EQ(err.str().find('\r'), std::string::npos) << "no progress line drawn: " << err.str();
}

TEST_F(Sender, AProgressLineThatBlocksNeverDelaysTheWrites) {
  StuckTerminal terminalBuffer;
  std::ostream stuck(&terminalBuffer);
  standardErr = &stuck;
  terminal = true;
  ClosingWatch watch(port);
  target = &watch;
  AfterTheTerminalStuck gate(terminalBuffer, counted);
  RecordingWaiter wait(sent, &gate);
  int status = -1;
  std::thread run([&] { status = Run(kBase, &wait); });
  EXPECT_TRUE(Eventually([&] { return watch.closed.load(); })) << "the run waited for the terminal";
  EXPECT_TRUE(terminalBuffer.Holding());
  terminalBuffer.Release();
  run.join();
  EXPECT_EQ(status, kExitDone);
  EXPECT_EQ(sent.back(), TraceEvent::Write(0x378, 0x00));
}

// The pacing's priority is said once: at the start, or in the timing table
// where one follows.
TEST_F(Sender, AClockPacedRunSaysItsPriorityOnce) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--simulate"}, {"--timing"}}) {
    out.str("");
    err.str("");
    EXPECT_EQ(Run(With(And(And(options, kClock), {"--iteration-ns", "0.05"}))), kExitDone) << err.str();
    const std::string said = Lowercase(out.str() + err.str());  // a message's capital or the table's line
    std::size_t times = 0;
    for (std::size_t at = said.find("paced by the clock"); at != std::string::npos;
         at = said.find("paced by the clock", at + 1))
      ++times;
    EXPECT_EQ(times, 1u) << said;
  }
}

}  // namespace
