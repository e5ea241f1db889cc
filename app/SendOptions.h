#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "programming/ProgrammingSettings.h"

enum class RunKind { Real, Simulated, Dry };

// One run of tarvolin-send as its command line asks for it.
struct SendRequest {
  TProgrammingSettings settings;
  std::int32_t port = 0;
  RunKind kind = RunKind::Real;
  std::string tracePath, vcdPath, plotPath;
  bool timing = false;
  bool quiet = false;
};

struct UsageError {
  std::string message;
};

struct HelpWanted {
  std::string text;
};

// Reads the command line (without the program name). Throws UsageError or
// HelpWanted; localNow is asked only for --now.
SendRequest ParseSendOptions(const std::vector<std::string>& args, const std::function<std::tm()>& localNow);
