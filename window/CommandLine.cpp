#include "window/CommandLine.h"

#include <string>
#include <string_view>

#include "process/ExitStatus.h"
#include "process/Say.h"

std::optional<int> AnswerHelpOrVersion(std::span<char* const> arguments, std::ostream& out, std::ostream& err) {
  for (const char* argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
    const std::string_view given(argument);
    std::string line;
    if (given == "--help" || given == "-h")
      line = std::string(kWindowProgram) +
             " opens the Tarvolin programmer's window and takes no arguments; tarvolin-send programs the device "
             "from the command line (tarvolin-send --help), and man tarvolin tells more";
    else if (given == "--version")
      line = std::string(kWindowProgram) + " " TARVOLIN_VERSION;
    else
      continue;
    out << line << '\n' << std::flush;
    if (!out) {
      SayAs(kWindowProgram, err, "cannot write to standard output");
      return kExitOutputFailed;
    }
    return kExitDone;
  }
  return std::nullopt;
}
