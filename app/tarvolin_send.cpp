/*
 * Joins the system's ports, the busy waiter and the standard streams into the context RunSend
 * works with, and returns its result as the exit status; the ports are made ready only when the
 * callback is called.
 */
#include <unistd.h>

#include <iostream>

#include "app/SendCommand.h"
#include "port/SystemPorts.h"

int main(int argc, char** argv) {
  SystemPorts ports;  // released when main returns
  BusyWaiter wait;
  SendContext context{[&ports]() -> PortWriter& {
                        ports.MakeReady();
                        return ports;
                      },
                      wait, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  return RunSend({argv + 1, argv + argc}, context);
}
