#include "port/PortSelection.h"

#include "base/HexText.h"

MainThreadOwned<std::int32_t> PortBase(kLpt1Base);

Result<bool> SendSelectLevel(PortWriter& writer, std::int32_t base) {
  if (!writer.Access(base).accessible) return false;
  if (const WriteStatus written = writer.WriteByte(base, kSelectLevel); !written.ok())
    return Result<bool>::Failure("The select level " + HexLevel(kSelectLevel) + " to " + PortName(base) +
                                 " failed: " + written.error() + ".");
  return true;
}

Result<bool> SelectPort(PortWriter& writer, std::int32_t base) {
  PortBase = base;
  return SendSelectLevel(writer, base);
}

std::string PortName(std::int32_t base) {
  if (base == kLpt1Base || base == kLpt2Base)
    return "LPT" + std::string(base == kLpt1Base ? "1" : "2") + " (" + HexAddress(base) + ")";
  return "port " + HexAddress(base);
}
