#include <QApplication>
#include <optional>

#include "parallel_port/SystemPorts.h"
#include "process/StandardDescriptors.h"
#include "window/ClassicLook.h"
#include "window/DisplayStart.h"
#include "window/WindowSession.h"

// The port service is ready before the application and its window exist,
// and released only after the window has closed and the loop has ended.
int main(int, char** argv) {
  OpenStandardDescriptors();  // before any port is opened
  SystemPorts ports;
  // Opened at start, where a missing port or a permission problem shows;
  // claimed only around a port change and a run, so other programs (the
  // printer driver) can use the ports while the window is open.
  ports.MakeReady({kLpt1Base, kLpt2Base}, SystemPorts::Holding::WhileClaimed);
  int status = 0;
  {
    // The program takes no arguments, Qt's own options included; the
    // platform is still chosen through Qt's environment variables.
    int noArguments = 1;
    char* programOnly[] = {argv[0], nullptr};
    std::optional<DisplayStart> displayStart(std::in_place);
    QApplication application(noArguments, programOnly);
    displayStart.reset();
    UseClassicLook();
    BusyWaiter wait;
    SystemClock clock;
    status = RunWindow(ports, wait, clock);
  }
  ports.Release();
  return status;
}
