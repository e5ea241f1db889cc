#include "port/PortSelection.h"

#include <cstdio>

std::int32_t PortBase = kLpt1Base;

WriteStatus SelectPort(PortWriter& writer, std::int32_t base) {
  PortBase = base;
  if (!writer.Access(base).accessible) return WriteStatus::Done();
  return writer.WriteByte(base, kSelectLevel);
}

std::string PortName(std::int32_t base) {
  char text[32];
  if (base == kLpt1Base || base == kLpt2Base) {
    std::snprintf(text, sizeof text, "LPT%d (0x%x)", base == kLpt1Base ? 1 : 2, static_cast<unsigned>(base));
  } else {
    std::snprintf(text, sizeof text, "port 0x%x", static_cast<unsigned>(base));
  }
  return text;
}
