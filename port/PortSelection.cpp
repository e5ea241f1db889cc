#include "port/PortSelection.h"

#include <cstdio>

MainThreadOwned<std::int32_t> PortBase(kLpt1Base);
MainThreadOwned<bool> SelectLevelOwed(false);

namespace {

std::string SelectFailed(std::int32_t base, const std::string& reason) {
  return "The select level " + HexLevel(kSelectLevel) + " to " + PortName(base) + " failed: " + reason + ".";
}

}  // namespace

WriteStatus SelectPort(PortWriter& writer, std::int32_t base) {
  MarkPortSelected(base);
  if (!writer.Access(base).accessible) return WriteStatus::Done();
  WriteStatus written = writer.WriteByte(base, kSelectLevel);
  SelectLevelOwed = !written.ok();
  return written;
}

void MarkPortSelected(std::int32_t base) {
  PortBase = base;
  SelectLevelOwed = true;
}

Result<void> SendSelectLevel(PortWriter& writer, std::int32_t base) {
  const PortClaim claim(writer, base);
  const std::string nextRun = " Program sends it first, before the run.";
  if (!writer.Access(base).accessible)
    return Result<void>::Failure(PortName(base) + " is not accessible: " + writer.Access(base).reason +
                                 ". The select level " + HexLevel(kSelectLevel) + " was not sent;" + nextRun);
  const WriteStatus written = writer.WriteByte(base, kSelectLevel);
  if (!written.ok()) return Result<void>::Failure(SelectFailed(base, written.error()) + nextRun);
  return Result<void>::Done();
}

Result<bool> SendOwedSelectLevel(PortWriter& writer, std::int32_t base, bool owed) {
  if (!owed || !writer.Access(base).accessible) return false;
  const WriteStatus written = writer.WriteByte(base, kSelectLevel);
  if (!written.ok()) return Result<bool>::Failure(SelectFailed(base, written.error()) + " Nothing else was sent.");
  return true;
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
