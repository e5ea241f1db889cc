#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/MainThreadOwned.h"
#include "port/PortWriter.h"

constexpr std::int32_t kLpt1Base = 0x378;
constexpr std::int32_t kLpt2Base = 0x278;
constexpr std::array<std::int32_t, 2> kStandardPorts{kLpt1Base, kLpt2Base};
// Data lines 0 to 2 low, the rest high: tells the device the port changed.
constexpr std::uint8_t kSelectLevel = 0xF8;

// Data register address of the selected port; LPT1 at start. Like the
// settings, owned by the main thread.
extern MainThreadOwned<std::int32_t> PortBase;

// Sends base the select level where it can be reached: true when it went
// out, false for a port that is not accessible (not written: a run on it
// refuses, and says why). A failed write says so, naming the port.
Result<bool> SendSelectLevel(PortWriter& writer, std::int32_t base);

// Makes base the selected port and sends it the select level, as
// SendSelectLevel does.
Result<bool> SelectPort(PortWriter& writer, std::int32_t base);

// "LPT1 (0x378)", as messages name a port.
std::string PortName(std::int32_t base);
