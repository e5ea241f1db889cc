#include "port/PortSelection.h"

#include "base/HexText.h"

MainThreadOwned<std::int32_t> PortBase(kLpt1Base);

WriteStatus SelectPort(PortWriter& writer, std::int32_t base) {
  PortBase = base;
  if (!writer.Access(base).accessible) return WriteStatus::Done();
  return writer.WriteByte(base, kSelectLevel);
}

std::string PortName(std::int32_t base) {
  if (base == kLpt1Base || base == kLpt2Base)
    return "LPT" + std::string(base == kLpt1Base ? "1" : "2") + " (" + HexAddress(base) + ")";
  return "port " + HexAddress(base);
}
