#include "port/PortSelection.h"

#include <cstdio>

MainThreadOwned<std::int32_t> PortBase(kLpt1Base);

WriteStatus SelectPort(PortWriter& writer, std::int32_t base) {
  PortBase = base;
  if (!writer.Access(base).accessible) return WriteStatus::Done();
  return writer.WriteByte(base, kSelectLevel);
}

std::string HexAddress(std::int32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(address));
  return text;
}

std::string HexLevel(std::uint8_t level) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(level));
  return text;
}

std::string PortName(std::int32_t base) {
  if (base == kLpt1Base || base == kLpt2Base)
    return "LPT" + std::string(base == kLpt1Base ? "1" : "2") + " (" + HexAddress(base) + ")";
  return "port " + HexAddress(base);
}
