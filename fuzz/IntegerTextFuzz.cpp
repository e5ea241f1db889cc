// The integer-text conversion against a plain model of the same rules: both
// must agree on every input, accepted or not, and on the value.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "base/IntegerText.h"

namespace {

std::optional<std::int32_t> Model(const std::string& text) {
  static const std::regex decimal("^ *([+-]?)([0-9]+)$");
  static const std::regex hex("^ *(\\$|[xX]|0[xX])([0-9a-fA-F]+)$");
  std::smatch m;
  if (std::regex_match(text, m, decimal)) {
    std::string digits = m[2].str();
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > 10) return std::nullopt;
    const long long magnitude = std::stoll(digits);
    const long long value = m[1].str() == "-" ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  if (std::regex_match(text, m, hex)) {
    std::string digits = m[2].str();
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > 8) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoull(digits, nullptr, 16)));
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (ParseIntegerText(text) != Model(text)) std::abort();
  return 0;
}
