#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The integer-text conversion every entered number goes through: leading
// spaces, then either an optional sign with decimal digits or a "$", "x" or
// "0x" prefix with hexadecimal digits, nothing after. Decimal values must fit
// in 32 signed bits; hexadecimal ones are 32-bit patterns, so "$FFFFFFFF" is -1.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);

// "'<text>' is not a valid integer value."
std::string InvalidIntegerMessage(std::string_view text);
