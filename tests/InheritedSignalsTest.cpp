// What the sender inherits from whoever started it: a signal ignored there
// (nohup's SIGHUP, a background job's SIGINT) stays ignored, one blocked
// there stops a run all the same, and the limit
// on the wait for a held port holds whatever the signal mask and dispositions.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "BoundedChild.h"
#include "RunOracle.h"
#include "SenderFixture.h"
#include "parallel_port/CallWithin.h"

namespace {

class IgnoredAtStart : public Sender, public ::testing::WithParamInterface<int> {};

TEST_P(IgnoredAtStart, StaysIgnoredAndTheRunGoesOnWhole) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(GetParam(), &ignore, &before);
  SignallingWaiter wait(sent, 5, GetParam(), true, &counted);
  const int status = Run(kBase, &wait);
  struct sigaction after {};
  sigaction(GetParam(), &before, &after);
  EXPECT_EQ(status, kExitDone) << err.str();
  EXPECT_EQ(sent, ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378));
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart, ::testing::Values(SIGHUP, SIGINT, SIGTERM, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A stop signal a parent left blocked (a launcher that blocks them for its
// own threads) stops the run as any other does: the run is stoppable by
// every stop signal not ignored, and the mask is as it was once it ends.
class BlockedAtStart : public Sender, public ::testing::WithParamInterface<int> {};

TEST_P(BlockedAtStart, StillStopsTheRunAtRestThenClosing) {
  sigset_t just, before, after;
  sigemptyset(&just);
  sigaddset(&just, GetParam());
  pthread_sigmask(SIG_BLOCK, &just, &before);
  SignallingWaiter wait(sent, 5, GetParam());
  const int status = Run(kBase, &wait);
  pthread_sigmask(SIG_SETMASK, &before, &after);
  EXPECT_EQ(status, kExitSignalBase + GetParam()) << err.str();
  ASSERT_GT(sent.size(), 3u);
  EXPECT_EQ(Trace(sent.end() - 3, sent.end()), ExpectedStop(0x378, 20));
  EXPECT_EQ(sigismember(&after, GetParam()), 1) << "the mask put back as it was";
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedAtStart, ::testing::Values(SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The held port stands as a read from a pipe nobody writes: it sleeps until
// a signal interrupts it, as claiming a held port does.
enum class Alarm { Default, Blocked, Ignored };

struct AlarmCase {
  const char* name;
  Alarm alarm;
  int waitMs = 5;
  int busyFirstMs = 0;  // the call works this long before it sleeps
  int besideMs = 0;     // another thread's call, begun first with this wait, is under way
  int cutMs = -1;       // the calls are cut short this long after the call begins; -1: never
};

class HeldPortWait : public ::testing::TestWithParam<AlarmCase> {};

TEST_P(HeldPortWait, GivesUpInTimeAndLeavesTheInheritedStateAsItWas) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    if (GetParam().alarm == Alarm::Blocked) sigprocmask(SIG_BLOCK, &alarm, nullptr);
    if (GetParam().alarm == Alarm::Ignored) std::signal(SIGALRM, SIG_IGN);
    int ends[2];
    if (pipe(ends) != 0) _exit(3);
    std::atomic<int> besideResult{GetParam().besideMs > 0 ? -1 : EINTR};
    std::thread beside;
    if (GetParam().besideMs > 0) {
      beside = std::thread([&] {
        besideResult = CallWithin(std::chrono::milliseconds(GetParam().besideMs), [&] {
          char byte;
          return read(ends[0], &byte, 1) < 0 ? errno : 0;
        });
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().besideMs / 3));
    }
    std::thread cutter;
    if (GetParam().cutMs >= 0)
      cutter = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().cutMs));
        CutCallsShort();
      });
    const int result = CallWithin(std::chrono::milliseconds(GetParam().waitMs), [&] {
      const auto sleeps = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetParam().busyFirstMs);
      while (std::chrono::steady_clock::now() < sleeps) {
      }
      char byte;
      return read(ends[0], &byte, 1) < 0 ? errno : 0;
    });
    if (beside.joinable()) beside.join();
    int later = EINTR;
    if (cutter.joinable()) {
      cutter.join();
      // Cut short for good: a call made after the cut does not wait either.
      later = CallWithin(std::chrono::milliseconds(GetParam().waitMs), [&] {
        char byte;
        return read(ends[0], &byte, 1) < 0 ? errno : 0;
      });
    }
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    struct sigaction now {};
    sigaction(SIGALRM, nullptr, &now);
    const bool kept = sigismember(&mask, SIGALRM) == (GetParam().alarm == Alarm::Blocked) &&
                      (now.sa_handler == SIG_IGN) == (GetParam().alarm == Alarm::Ignored);
    _exit(result == EINTR && besideResult == EINTR && later == EINTR && kept ? 0 : 1);
  }
  ExpectChildPassesWithin(child, std::chrono::seconds(5), "the wait did not end");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldPortWait,
    ::testing::Values(AlarmCase{"AlarmAsUsual", Alarm::Default}, AlarmCase{"AlarmBlocked", Alarm::Blocked},
                      AlarmCase{"AlarmIgnored", Alarm::Ignored},
                      // A wait of zero: do not wait, never wait for ever.
                      AlarmCase{"NoWait", Alarm::Default, 0},
                      // The time runs out before the call sleeps: it is
                      // interrupted all the same.
                      AlarmCase{"OutBeforeTheCallSleeps", Alarm::Default, 5, 30},
                      // Two threads claim at once (the Port menu's look beside a
                      // port change): the shorter call, begun first, must not put
                      // back the alarm's action while the longer one still waits.
                      AlarmCase{"BesideAnotherThreadsCall", Alarm::Default, 100, 0, 30},
                      // A program that ends does not sleep out an hour's wait,
                      // whether the cut comes while the call sleeps or before.
                      AlarmCase{"CutShortWhileItSleeps", Alarm::Default, 3'600'000, 0, 0, 20},
                      AlarmCase{"CutShortBeforeItSleeps", Alarm::Default, 3'600'000, 30, 0, 5},
                      AlarmCase{"CutShortWithTheAlarmBlocked", Alarm::Blocked, 3'600'000, 0, 0, 20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
