#pragma once

#include <optional>
#include <ostream>
#include <span>

// The window takes no arguments, but --help (or -h) and --version, the
// first things a user tries, answer in one line on out and end the program
// before a port is opened or a display reached. The exit status where they
// answered; any other argument is passed over.
std::optional<int> AnswerHelpOrVersion(std::span<char* const> arguments, std::ostream& out, std::ostream& err);
