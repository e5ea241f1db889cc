// The window program's session, driven as the program runs it, with a real
// stop signal raised: during a run the run stops between two writes and
// leaves the lines at rest, then at the closing level, before the program
// ends with 128 + the signal's number; without a run it just ends.
// With --display-lost PID (an X server's, which the display is on) the server
// is killed mid-run instead: Qt then ends the program with exit(), and the
// run must still stop the same way before the program is gone.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "DefaultSignals.h"
#include "FakePort.h"
#include "RunOracle.h"
#include "StopFromOutside.h"
#include "parallel_port/CallWithin.h"
#include "port/PortSelection.h"
#include "process/StopSignal.h"
#include "window/Unit1.h"
#include "window/WindowSession.h"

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

// A port another program holds: its claim raises the signal, then sleeps as
// claiming a held port does, with a wait far longer than the test may last
// (CTest's timeout ends a window that sleeps it out), and is refused.
class HeldElsewhere final : public PortWriter {
 public:
  explicit HeldElsewhere(int signal) : signal_(signal) {
    if (pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
  }
  ~HeldElsewhere() override {
    for (const int end : ends_)
      if (end >= 0) close(end);
  }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;

  PortAccess Access(std::int32_t) const override {
    return claimed_ ? PortAccess::Refused("another program holds it") : PortAccess::Ready();
  }
  WriteStatus WriteByte(std::int32_t, std::uint8_t) override {
    ++writes;
    return WriteStatus::Done();
  }
  void Claim(std::int32_t) override {
    std::raise(signal_);
    CallWithin(std::chrono::hours(1), [this] {
      char byte;
      return read(ends_[0], &byte, 1) < 0 ? errno : 0;
    });
    claimed_ = true;
  }
  int writes = 0;

 private:
  int signal_;
  int ends_[2];
  bool claimed_ = false;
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

// The run's own writes, closing level included.
Trace RunWrites() {
  Trace writes;
  for (const TraceEvent& event : ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), kLpt1Base))
    if (event.kind == TraceEvent::Kind::Write) writes.push_back(event);
  return writes;
}

// The run's first writes up to the stop, then rest, then closing.
Trace StoppedRun() {
  const Trace run = RunWrites();
  Trace writes(run.begin(), run.begin() + kStopAtWait);
  writes.push_back(TraceEvent::Write(kLpt1Base, 0xFF));
  writes.push_back(TraceEvent::Write(kLpt1Base, 0x00));
  return writes;
}

// A stop that reaches the run at some write at or after atWrite: the run's
// own writes in order up to there, then rest, then the closing level, and
// nothing after. Empty when sent is such a run, else what is wrong with it.
std::string NotStoppedSafely(const Trace& sent, std::size_t atWrite) {
  const Trace run = RunWrites();
  const Trace tail{TraceEvent::Write(kLpt1Base, 0xFF), TraceEvent::Write(kLpt1Base, 0x00)};
  auto describe = [](const Trace& trace, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < std::min(to, trace.size()); ++i) {
      char write[40];
      std::snprintf(write, sizeof write, " %zu:0x%02x", i + 1, static_cast<unsigned>(trace[i].value & 0xFF));
      text += write;
    }
    return text;
  };
  auto wrong = [&](const std::string& what) {
    const std::size_t from = sent.size() > 6 ? sent.size() - 6 : 0;
    return what + "; sent " + std::to_string(sent.size()) + " writes, the last:" + describe(sent, from, sent.size()) +
           "; the run's writes there:" + describe(run, from, sent.size());
  };
  if (sent.size() < atWrite + tail.size()) return wrong("fewer writes than the run had made before the stop");
  const std::size_t prefix = sent.size() - tail.size();
  if (prefix >= run.size()) return wrong("writes after the run's own closing level");
  for (std::size_t i = 0; i < prefix; ++i)
    if (!(sent[i] == run[i])) return wrong("write " + std::to_string(i + 1) + " is not the run's");
  if (!std::equal(tail.begin(), tail.end(), sent.end() - static_cast<std::ptrdiff_t>(tail.size())))
    return wrong("the last two writes are not 0xff, then 0x00");
  return {};
}

// Holds the display lost mid-run; the verdict is given at the very end of
// the program, after the window's own exit hook has run. The held run is
// let go by an exit hook that runs just before the window's, so it may make
// a few more of its own writes before the window's stop reaches it: what
// must hold is that it then goes to rest and to the closing level, and that
// nothing follows.
Trace* lostSent = nullptr;
DisplayKillingWaiter* lostWait = nullptr;

int DisplayLost(pid_t server) {
  Trace sent;
  FakePort port(sent);
  DisplayKillingWaiter wait(server, kStopAtWait);
  lostSent = &sent;
  lostWait = &wait;
  std::atexit([] {
    // Each wait follows a write: the nth wait follows the nth write.
    const std::string fault = NotStoppedSafely(*lostSent, kStopAtWait);
    if (fault.empty())
      std::printf("a lost display stops the run the safe way\n");
    else
      std::printf("FAIL: the run's first writes, then 0xff, then 0x00: %s\n", fault.c_str());
    std::fflush(stdout);
    std::_Exit(fault.empty() ? 0 : 1);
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

// Every stop signal, at every place of a window's session, inherited as
// usual, ignored or blocked: idle, at a run's first, middle and last rest
// write, at its closing write, with the window asked to close mid-run, and
// after the run. A stop heard ends the program with 128 + its number, a run
// cut short at rest then closing, a run whose pulses were all out whole; one
// ignored changes nothing, and the window is then closed by hand.
enum class Inherited { AsUsual, Ignored, Blocked };
enum class Where { Idle, AtWrite, ClosingMidRun, AfterTheRun };

struct WindowPlace {
  const char* name;
  Where where;
  int write = 0;  // the run's write it comes at, from 1
};

// A port that takes every write and, at one, does what the case asks there
// from the run's own thread; a stop to be heard is waited for there, as one
// that comes during the write.
class PlacePort final : public PortWriter {
 public:
  PlacePort(Trace& sent, int atWrite, std::function<void()> there)
      : sent_(sent), at_(atWrite), there_(std::move(there)) {}
  PortAccess Access(std::int32_t) const override { return PortAccess::Ready(); }
  WriteStatus WriteByte(std::int32_t port, std::uint8_t value) override {
    {
      const std::lock_guard lock(mutex_);
      sent_.push_back(TraceEvent::Write(port, value));
    }
    if (++writes == at_) {
      there_();
      while (waitForTheStop && StopOnSignals::Received() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WriteStatus::Done();
  }
  std::atomic<int> writes{0};
  bool waitForTheStop = false;

 private:
  Trace& sent_;
  int at_;
  std::function<void()> there_;
  std::mutex mutex_;
};

void SweepEveryStop(MonotonicClock& clock) {
  const Trace whole = RunWrites();
  const int total = static_cast<int>(whole.size());
  const WindowPlace places[] = {{"idle", Where::Idle},
                                {"at the run's first write", Where::AtWrite, 1},
                                {"at the run's middle write", Where::AtWrite, total / 2},
                                {"at the run's last rest", Where::AtWrite, total - 1},
                                {"at the closing write", Where::AtWrite, total},
                                {"with the window asked to close mid-run", Where::ClosingMidRun, total / 2},
                                {"after the run", Where::AfterTheRun}};
  int cases = 0;
  for (const WindowPlace& place : places) {
    for (const int signal : StopSignals()) {
      for (const Inherited inherited : {Inherited::AsUsual, Inherited::Ignored, Inherited::Blocked}) {
        ++cases;
        struct sigaction before {};
        struct sigaction set {};
        set.sa_handler = inherited == Inherited::Ignored ? SIG_IGN : SIG_DFL;
        sigemptyset(&set.sa_mask);
        sigaction(signal, &set, &before);
        sigset_t just, maskBefore;
        sigemptyset(&just);
        sigaddset(&just, signal);
        pthread_sigmask(inherited == Inherited::Blocked ? SIG_BLOCK : SIG_UNBLOCK, &just, &maskBefore);

        Trace sent;
        std::atomic<bool> closeAsked{false};
        PlacePort port(sent, place.where == Where::AtWrite || place.where == Where::ClosingMidRun ? place.write : 0,
                       [&] {
                         if (place.where == Where::ClosingMidRun) {
                           QMetaObject::invokeMethod(
                               qApp,
                               [&] {
                                 TheWindow()->close();
                                 closeAsked = true;
                               },
                               Qt::QueuedConnection);
                           while (!closeAsked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         }
                         SendStop(signal, false);
                       });
        const bool heard = inherited != Inherited::Ignored;
        port.waitForTheStop = heard;
        RaisingWaiter never(signal, 0);
        bool sentAfter = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
          TForm1* form = TheWindow();
          if (!form) return;
          const bool runDone = port.writes == total && !form->Busy();
          if (place.where == Where::Idle && !sentAfter) {
            sentAfter = true;
            SendStop(signal, false);
            return;
          }
          if (place.where == Where::AfterTheRun && runDone && !sentAfter) {
            sentAfter = true;
            SendStop(signal, false);
            return;
          }
          // Nothing heard: the user closes the window once the run is over.
          if ((place.where == Where::Idle || runDone) && StopOnSignals::Received() == 0) form->close();
        });
        QTimer::singleShot(0, [&] {
          look.start(1);
          if (place.where != Where::Idle) TheWindow()->Button1->click();
        });
        const int status = RunWindow(port, never, clock);
        look.stop();
        pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        sigaction(signal, &before, nullptr);

        const bool cut =
            heard && (place.where == Where::AtWrite || place.where == Where::ClosingMidRun) && place.write < total - 1;
        Trace expected;
        if (place.where != Where::Idle) expected = whole;
        if (cut) {
          expected.assign(whole.begin(), whole.begin() + place.write);
          expected.push_back(TraceEvent::Write(kLpt1Base, 0xFF));
          expected.push_back(TraceEvent::Write(kLpt1Base, 0x00));
        }
        const std::string where = std::string(place.name) + ", " +
                                  (inherited == Inherited::AsUsual   ? "as usual"
                                   : inherited == Inherited::Ignored ? "ignored"
                                                                     : "blocked");
        Check(status == (heard ? 128 + signal : 0), (where + ": the status").c_str(), signal);
        Check(sent == expected, (where + ": the lines").c_str(), signal);
      }
    }
  }
  std::printf("%d cases of a stop in the window's session\n", cases);
}

int main(int argc, char** argv) {
  StartFromDefaultSignals();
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

    // A port change waiting on a port another program holds gives up at
    // once: the program ends without sleeping out the claim's wait.
    HeldElsewhere held(signal);
    QTimer::singleShot(0, [] { TheWindow()->RadioButton12->click(); });
    Check(RunWindow(held, never, clock) == 128 + signal, "port change: the status is 128 + the signal", signal);
    Check(held.writes == 0, "port change: nothing written to a port not claimed", signal);
    PortBase = kLpt1Base;  // the next window starts on LPT1, as the program does
  }
  SweepEveryStop(clock);
  std::printf("%s\n", failures == 0 ? "all stop signals end the window the safe way" : "failed");
  return failures == 0 ? 0 : 1;
}
