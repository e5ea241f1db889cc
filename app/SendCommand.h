#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "port/PortWriter.h"
#include "programming/Waiter.h"

// What a run of tarvolin-send reaches outside itself, so that tests can
// play it into a recording port without waiting.
struct SendContext {
  std::function<PortWriter&()> openPorts;  // makes the machine's ports ready; only a real run calls it
  Waiter& wait;
  std::ostream& out;
  std::ostream& err;
};

enum SendExit { kSendDone = 0, kSendPortFailed = 1, kSendUsage = 2 };

// The scripted form of the Program button. args excludes the program name.
int RunSend(const std::vector<std::string>& args, SendContext& context);
