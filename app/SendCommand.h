#pragma once

#include <ctime>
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
  bool errIsTerminal = false;
  std::function<std::tm()> localNow = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
};

enum SendExit { kSendDone = 0, kSendPortFailed = 1, kSendUsage = 2, kSendInterrupted = 128 };

// The scripted form of the Program button, or "decode FILE". args excludes
// the program name. A run stopped by a signal exits with 128 + its number.
int RunSend(const std::vector<std::string>& args, SendContext& context);
