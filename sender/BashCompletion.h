#pragma once

#include <string>

// A bash completion script for tarvolin-send, made from the command line's
// own table: its subcommands, every option of each, the names an option
// takes, files where an option writes or reads one, and the port names.
std::string SendBashCompletion();
