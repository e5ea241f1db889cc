#include "base/Quoted.h"

#include <fmt/format.h>

std::string Quoted(std::string_view text, std::size_t maxBytes) { return "'" + Escaped(text, maxBytes) + "'"; }

namespace {

std::string EscapedWhole(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\')
      escaped += "\\\\";  // doubled, so that it never reads as the start of an escape
    else if (byte >= 0x20 && byte < 0x7F)
      escaped += c;
    else
      escaped += fmt::format("\\x{:02x}", byte);
  }
  return escaped;
}

}  // namespace

std::string Escaped(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return EscapedWhole(text);
  // Cut in the middle: a path's folder and its file's name both stay.
  const std::size_t head = maxBytes / 2;
  return EscapedWhole(text.substr(0, head)) + "..." + EscapedWhole(text.substr(text.size() - (maxBytes - head)));
}
