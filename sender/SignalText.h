#pragma once

#include <string>

#include "process/StopSignal.h"

// "signal 15 (SIGTERM)": every stop the sender reports names the signal that
// made it, as its exit status does.
inline std::string SignalText(int signal) {
  return "signal " + std::to_string(signal) + " (SIG" + SignalName(signal) + ")";
}
