#include <fcntl.h>
#include <unistd.h>

#include "process/RealTime.h"
#include "process/Rtkit.h"
#include "process/StandardDescriptors.h"
#include "process/StopSignal.h"
#include "sender/DescriptorStream.h"
#include "sender/SendCommand.h"
#ifndef TARVOLIN_NO_USB
#include "usb_adapter/FtdiMpsseLink.h"
#endif
#include "parallel_port/SystemPorts.h"

int main(int argc, char** argv) {
  // Blocked but while the command takes them: a stop after it has ended
  // finds its status given and is held until the program is gone, never
  // ending it by the signal's default.
  HoldStopSignals();
  OpenStandardDescriptors();  // before any port or file is opened
  SystemPorts ports;          // released when main returns
  BusyWaiter wait;
  // Both written straight and giving way to a stop: a pipe nobody reads or
  // a stalled terminal never holds the program past one.
  DescriptorStream out(STDOUT_FILENO);
  DescriptorStream err(STDERR_FILENO);
  err.setf(std::ios::unitbuf);
  DescriptorStream progressErr(STDERR_FILENO);
  SendContext context{[&ports](const PortChoice& port) -> PortWriter& {
                        ports.Open(port);
                        return ports;
                      },
                      wait, out, err, isatty(STDERR_FILENO) == 1};
  context.progressErr = &progressErr;
  context.releasePort = [&ports] { ports.Release(); };
  context.errInForeground = [] { return tcgetpgrp(STDERR_FILENO) == getpgrp(); };
  context.outError = [&out] { return out.Error(); };
  context.outWritable = [] {
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  };
#ifndef TARVOLIN_NO_USB
  context.listUsbAdapters = ListFtdiAdapters;
  context.openMpsse = OpenFtdiMpsse;
#endif
#ifndef TARVOLIN_NO_RTKIT
  context.takeRealTime = [] { return TakeRealTimePriority(SystemSchedulingWays(AskRtkit)); };
#endif
  return RunSend({argv + 1, argv + argc}, context);
}
