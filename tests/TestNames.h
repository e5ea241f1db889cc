#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

// A readable, stable test name for any text: letters and digits as they
// are, every other byte spelled _XX, so no two texts share a name.
inline std::string NameFor(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) {
      name += c;
    } else {
      char spelled[4];
      std::snprintf(spelled, sizeof spelled, "_%02X", byte);
      name += spelled;
    }
  }
  return name.empty() ? "Empty" : name;
}
