#pragma once

#include <algorithm>
#include <cctype>
#include <string>

// ASCII letters in lower case, for names taken in any case ("LPT1", "USB").
inline std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}
