#pragma once

#include <span>
#include <string>

#include "process/ExitStatus.h"

namespace CLI {
class App;
}
struct SendRequest;
struct SendContext;

// A command of tarvolin-send other than a run, as ninja's tools are: its
// name, its help line, its own options, what it does and how it can end.
// Parsing, help and dispatch all go by this table.
struct Subcommand {
  const char* name;
  const char* help;
  void (*addOptions)(CLI::App& command, SendRequest& request);
  int (*run)(const SendRequest& request, SendContext& context);
  std::span<const ExitStatusRow> statuses;
};

// decode and ports.
std::span<const Subcommand> Subcommands();

// Standard output must have taken everything it was given: empty, or why not.
std::string StandardOutputFailure(SendContext& context);
