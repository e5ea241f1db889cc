#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "sender/SendRequest.h"

// Reads the command line (without the program name): a run, or one of the
// subcommands. Throws UsageError or HelpWanted; localNow is asked only for
// --now.
SendRequest ParseSendOptions(const std::vector<std::string>& args, const std::function<std::tm()>& localNow);

namespace CLI {
class App;
}

// Hands look the command line's table, as ParseSendOptions builds it: its
// options and subcommands, for what is made from them (the shell's
// completion).
void LookAtSendOptions(const std::function<void(const CLI::App& app)>& look);
