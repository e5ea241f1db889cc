#pragma once

#include <cctype>
#include <string>

// A fragment made the start of a sentence: a plain lower-case first word
// takes its capital ("the FT232H ..." -> "The FT232H ..."); a name as the user
// types it (--port, usb:A1, 'file', decode: ...) stays as it is.
inline std::string Capitalized(std::string text) {
  std::size_t end = 0;
  while (end < text.size() && std::islower(static_cast<unsigned char>(text[end])) != 0) ++end;
  if (end > 0 && (end == text.size() || text[end] == ' '))
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}
