#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

// "0x3bc": an I/O address as every message and listing writes it.
inline std::string HexAddress(std::int32_t address) {
  return fmt::format("{:#x}", static_cast<std::uint32_t>(address));
}

// "0xf8": a level on the data lines as every message writes it.
inline std::string HexLevel(std::uint8_t level) { return fmt::format("0x{:02x}", level); }
