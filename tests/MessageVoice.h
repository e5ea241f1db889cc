#pragma once

// The one voice of every message either program writes on standard error:
// the program's name, then one line of sentences. The first begins with a
// capital or with a name as the user types it (an option, a subcommand, a
// quoted text, an adapter's port, a number); the last ends with a full stop;
// outside text reaches the terminal escaped, never as control characters.
#include <cctype>
#include <span>
#include <string>
#include <string_view>

// Why line breaks the voice, or "" when it keeps it. names: the words a
// message may begin with as typed, before a colon (a program's subcommands).
inline std::string VoiceFault(std::string_view program, std::string_view line,
                              std::span<const std::string_view> names = {}) {
  const std::string prefix = std::string(program) + ": ";
  if (line.substr(0, prefix.size()) != prefix) return "does not begin with the program's name";
  const std::string_view said = line.substr(prefix.size());
  if (said.empty()) return "says nothing";
  for (const char c : said)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character";
  const auto beginsWith = [said](std::string_view start) { return said.substr(0, start.size()) == start; };
  bool named = beginsWith("--") || beginsWith("'") || beginsWith("usb:") || beginsWith("usb@") ||
               std::isdigit(static_cast<unsigned char>(said[0])) != 0;
  for (const std::string_view name : names) named = named || (beginsWith(name) && said.substr(name.size(), 1) == ":");
  if (!named && std::isupper(static_cast<unsigned char>(said[0])) == 0)
    return "begins with neither a capital nor a name";
  if (said.back() != '.') return "does not end with a full stop";
  if (said.ends_with("..") || said.ends_with(":.") || said.ends_with(" .")) return "ends with doubled punctuation";
  return "";
}
