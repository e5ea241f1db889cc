#include <QApplication>
#include <algorithm>
#include <optional>
#include <thread>

#include "parallel_port/ParportLocator.h"
#include "parallel_port/PortSurvey.h"
#include "parallel_port/PpdevChannel.h"
#include "parallel_port/SystemPorts.h"
#include "process/RealTime.h"
#include "process/Rtkit.h"
#include "process/StandardDescriptors.h"
#include "usb_adapter/FtdiMpsseLink.h"
#include "window/ClassicLook.h"
#include "window/DisplayStart.h"
#include "window/FontConfigWarmup.h"
#include "window/WindowSession.h"

namespace {

// LPT1 and LPT2, then every other port the kernel lists, which the Port
// menu may choose.
std::vector<std::int32_t> PortsToOpen() {
  std::vector<std::int32_t> wanted(kStandardPorts.begin(), kStandardPorts.end());
  // A list that cannot be read fails LPT1 and LPT2 too, with its reason.
  const ParportListing listed = ListParports("/proc/sys/dev/parport", "/dev");
  if (!listed.ok()) return wanted;
  for (const ParportDevice& port : listed.value())
    if (port.baseAddress && std::find(wanted.begin(), wanted.end(), *port.baseAddress) == wanted.end())
      wanted.push_back(*port.baseAddress);
  return wanted;
}

// What the Port menu lists (a port another program holds is said to be held
// at once, without the claim's wait, so the menu's look ends promptly), the
// adapters' MPSSE, and real-time priority as the sender takes it.
WindowReach MachinePorts() {
  WindowReach ports;
  ports.surveyPorts = [] {
    return SurveyPorts({}, [](const std::filesystem::path& device) {
      return PpdevChannel::Open(device, std::chrono::milliseconds(0), true);
    });
  };
  ports.listUsbAdapters = ListFtdiAdapters;
  ports.openMpsse = OpenFtdiMpsse;
  ports.takeRealTime = [] { return TakeRealTimePriority(SystemSchedulingWays(AskRtkit)); };
  return ports;
}

}  // namespace

// The port service is ready before the application and its window exist,
// and released only after the window has closed and the loop has ended.
int main(int, char** argv) {
  OpenStandardDescriptors();  // before any port is opened
  SystemPorts ports;
  // Opened at start, where a missing port or a permission problem shows;
  // claimed only around a port change and a run, so other programs (the
  // printer driver) can use the ports while the window is open.
  ports.MakeReady(PortsToOpen(), SystemPorts::Holding::WhileClaimed);
  int status = 0;
  {
    // The program takes no arguments, Qt's own options included; the
    // platform is still chosen through Qt's environment variables.
    int noArguments = 1;
    char* programOnly[] = {argv[0], nullptr};
    std::optional<DisplayStart> displayStart(std::in_place);
    std::jthread fontConfigWarmup = StartFontConfigWarmup();
    QApplication application(noArguments, programOnly);
    displayStart.reset();
    fontConfigWarmup.join();
    UseClassicLook();
    BusyWaiter wait;
    SystemClock clock;
    status = RunWindow(ports, wait, clock, MachinePorts());
  }
  ports.Release();
  return status;
}
