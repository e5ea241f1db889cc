#include "base/Quoted.h"

#include <fmt/format.h>

std::string Quoted(std::string_view text, std::size_t maxBytes) { return "'" + Escaped(text, maxBytes) + "'"; }

std::string Escaped(std::string_view text, std::size_t maxBytes) {
  std::string quoted;
  for (std::size_t i = 0; i < text.size() && i < maxBytes; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      quoted += static_cast<char>(byte);
    } else {
      quoted += fmt::format("\\x{:02x}", byte);
    }
  }
  if (text.size() > maxBytes) quoted += "...";
  return quoted;
}
