#include "window/WindowSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

#include "parallel_port/CallWithin.h"
#include "process/ExitStatus.h"
#include "process/Say.h"
#include "process/StopSignal.h"
#include "window/Unit1.h"
#include "window/WindowNumber.h"

namespace {

// The window whose run an exit() must stop first; touched on the window's
// thread only, which is where Qt calls exit() when the display is lost.
TForm1* formToStop = nullptr;

// The program ends: a port change waiting on a port another program holds
// gives up at once rather than sleep out its claim's wait, and a run stops.
void StopWorkForTheEnd(TForm1& form) {
  CutCallsShort();
  form.StopRunAndWait();
}

void StopRunBeforeExit() {
  if (formToStop) StopWorkForTheEnd(*formToStop);
}

// A pipe the stop signals' handler writes a byte to, to wake the loop.
class WakePipe {
 public:
  WakePipe() {
    if (pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
  }
  ~WakePipe() {
    for (const int end : ends_)
      if (end >= 0) close(end);
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  bool Open() const { return ends_[0] >= 0; }
  int ReadEnd() const { return ends_[0]; }
  int WriteEnd() const { return ends_[1]; }
  void Drain() const {
    char bytes[64];
    while (read(ends_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int ends_[2];
};

}  // namespace

int RunWindow(PortWriter& port, Waiter& wait, MonotonicClock& clock, WindowReach reach) {
  const WakePipe wake;
  if (!wake.Open()) {
    SayAs(kWindowProgram, std::cerr, "Cannot watch for stop signals: ", std::strerror(errno), ".");
    return kExitNotSent;
  }
  TForm1 form(
      port, wait, clock, [] { return StopOnSignals::Received() != 0; }, std::move(reach));
  const StopOnSignals stopOnSignals(wake.WriteEnd());
  QSocketNotifier signalled(wake.ReadEnd(), QSocketNotifier::Read);
  QObject::connect(&signalled, &QSocketNotifier::activated, [&wake, &form] {
    wake.Drain();
    StopWorkForTheEnd(form);
    QApplication::exit(kExitSignalBase + StopOnSignals::Received());
  });

  static std::once_flag hooked;
  std::call_once(hooked, [] { std::atexit(StopRunBeforeExit); });
  const WindowNumber number;
  form.SetWindowNumber(number.Number());
  formToStop = &form;
  form.show();
  const int status = QApplication::exec();
  formToStop = nullptr;
  return status;
}
