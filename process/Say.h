#pragma once

#include <ostream>
#include <sstream>
#include <string_view>

// The programs' names, as every message they write starts.
inline constexpr std::string_view kSenderProgram = "tarvolin-send";
inline constexpr std::string_view kWindowProgram = "tarvolin";

// Every message a program writes on standard error: its name, then the
// parts, as one line handed to err whole, so it never interleaves.
template <typename... Parts>
void SayAs(std::string_view program, std::ostream& err, const Parts&... parts) {
  std::ostringstream line;
  line << program << ": ";
  (line << ... << parts);
  line << '\n';
  err << line.str();
}
