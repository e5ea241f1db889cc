// The window program's session, driven as the program runs it, with a real
// stop signal raised: during a run the run stops between two writes and
// leaves the lines at rest, then at the closing level, before the program
// ends with 128 + the signal's number; without a run it just ends.
// With --display-lost PID (an X server's, which the display is on) the server
// is killed mid-run instead: Qt then ends the program with exit(), and the
// run must still stop the same way before the program is gone.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "FakePort.h"
#include "RunOracle.h"
#include "app/WindowSession.h"
#include "port/PortSelection.h"
#include "ui/Unit1.h"

namespace {

// Raises the signal from the run's own thread at its nth wait (0: never).
class RaisingWaiter final : public Waiter {
 public:
  RaisingWaiter(int signal, int atWait) : signal_(signal), atWait_(atWait) {}
  void Wait(std::int32_t) override {
    if (++waits_ == atWait_) std::raise(signal_);
  }

 private:
  int signal_;
  int atWait_;
  int waits_ = 0;
};

// Kills the X server at the run's nth wait, then holds the run there until
// the program has begun to end.
class DisplayKillingWaiter final : public Waiter {
 public:
  DisplayKillingWaiter(pid_t server, int atWait) : server_(server), atWait_(atWait) {}
  void Wait(std::int32_t) override {
    if (++waits_ != atWait_) return;
    kill(server_, SIGKILL);
    std::unique_lock lock(mutex_);
    ending_.wait(lock, [this] { return ended_; });
  }
  void ProgramEnds() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ending_.notify_all();
  }

 private:
  pid_t server_;
  int atWait_;
  int waits_ = 0;
  std::mutex mutex_;
  std::condition_variable ending_;
  bool ended_ = false;
};

TForm1* TheWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TForm1*>(widget)) return form;
  return nullptr;
}

int failures = 0;

void Check(bool holds, const char* what, int signal) {
  if (holds) return;
  std::fprintf(stderr, "FAIL (signal %d): %s\n", signal, what);
  ++failures;
}

}  // namespace

constexpr int kStopAtWait = 20;

// The run's first writes up to the stop, then rest, then closing.
Trace StoppedRun() {
  Trace writes;
  for (const TraceEvent& event : ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), kLpt1Base))
    if (event.kind == TraceEvent::Kind::Write && writes.size() < kStopAtWait) writes.push_back(event);
  writes.push_back(TraceEvent::Write(kLpt1Base, 0xFF));
  writes.push_back(TraceEvent::Write(kLpt1Base, 0x00));
  return writes;
}

// Holds the display lost mid-run; the verdict is given at the very end of
// the program, after the window's own exit hook has run.
Trace* lostSent = nullptr;
DisplayKillingWaiter* lostWait = nullptr;

int DisplayLost(pid_t server) {
  Trace sent;
  FakePort port(sent);
  DisplayKillingWaiter wait(server, kStopAtWait);
  lostSent = &sent;
  lostWait = &wait;
  std::atexit([] {
    const bool safe = *lostSent == StoppedRun();
    std::printf("%s\n", safe ? "a lost display stops the run the safe way"
                             : "FAIL: the run's first writes, then 0xff, then 0x00");
    std::fflush(stdout);
    std::_Exit(safe ? 0 : 1);
  });
  QTimer::singleShot(0, [] {
    // Registered after the window's own hook, so it runs first and lets the
    // held run go on to where the window stops it.
    std::atexit([] { lostWait->ProgramEnds(); });
    TheWindow()->Button1->click();
  });
  SystemClock clock;  // stopped runs are not held to their timing
  RunWindow(port, wait, clock);
  std::printf("FAIL: the window went on without its display\n");
  return 1;
}

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc == 3 && QString(argv[1]) == "--display-lost") return DisplayLost(static_cast<pid_t>(std::atoi(argv[2])));

  SystemClock clock;  // stopped runs are not held to their timing
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // Mid-run: the first writes of the run, then rest, then closing.
    Trace sent;
    FakePort port(sent);
    RaisingWaiter wait(signal, kStopAtWait);
    QTimer::singleShot(0, [] { TheWindow()->Button1->click(); });
    Check(RunWindow(port, wait, clock) == 128 + signal, "the status is 128 + the signal", signal);
    Check(sent == StoppedRun(), "the run's first writes, then 0xff, then 0x00", signal);

    // Idle: nothing is written.
    Trace idle;
    FakePort quiet(idle);
    RaisingWaiter never(signal, 0);
    QTimer::singleShot(0, [signal] { std::raise(signal); });
    Check(RunWindow(quiet, never, clock) == 128 + signal, "idle: the status is 128 + the signal", signal);
    Check(idle.empty(), "idle: nothing written", signal);
  }
  std::printf("%s\n", failures == 0 ? "all stop signals end the window the safe way" : "failed");
  return failures == 0 ? 0 : 1;
}
