#pragma once

#include <string>
#include <vector>

#include "process/ExitStatus.h"
#include "sender/SendContext.h"

// The scripted form of the Program button, or a subcommand ("decode FILE",
// "ports"). args excludes the program name. Returns one of the exit statuses of ExitStatus.h.
int RunSend(const std::vector<std::string>& args, SendContext& context);
