// The window program's session, driven as the program runs it, with a real
// stop signal raised: during a run the run stops between two writes and
// leaves the lines at rest, then at the closing level, before the program
// ends with 128 + the signal's number; without a run it just ends.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>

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

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  constexpr int kStopAtWait = 20;
  Trace whole;
  for (const TraceEvent& event : ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), kLpt1Base))
    if (event.kind == TraceEvent::Kind::Write) whole.push_back(event);

  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // Mid-run: the first writes of the run, then rest, then closing.
    Trace sent;
    FakePort port(sent);
    RaisingWaiter wait(signal, kStopAtWait);
    QTimer::singleShot(0, [] { TheWindow()->Button1->click(); });
    Check(RunWindow(port, wait) == 128 + signal, "the status is 128 + the signal", signal);
    Trace expected(whole.begin(), whole.begin() + kStopAtWait);
    expected.push_back(TraceEvent::Write(kLpt1Base, 0xFF));
    expected.push_back(TraceEvent::Write(kLpt1Base, 0x00));
    Check(sent == expected, "the run's first writes, then 0xff, then 0x00", signal);

    // Idle: nothing is written.
    Trace idle;
    FakePort quiet(idle);
    RaisingWaiter never(signal, 0);
    QTimer::singleShot(0, [signal] { std::raise(signal); });
    Check(RunWindow(quiet, never) == 128 + signal, "idle: the status is 128 + the signal", signal);
    Check(idle.empty(), "idle: nothing written", signal);
  }
  std::printf("%s\n", failures == 0 ? "all stop signals end the window the safe way" : "failed");
  return failures == 0 ? 0 : 1;
}
