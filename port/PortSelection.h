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

// Makes base the selected port and sends it the select level. A port that is
// not accessible still becomes the selected one and is not written; the run
// reports it. Otherwise the write's outcome is returned.
WriteStatus SelectPort(PortWriter& writer, std::int32_t base);

// "LPT1 (0x378)", as messages name a port.
std::string PortName(std::int32_t base);
