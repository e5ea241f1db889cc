#include "parallel_port/PortProbe.h"

#include "base/HexText.h"

PortProbe ProbePort(const ControlRegister& control) {
  const std::uint8_t found = control.read();
  PortProbe probe{true, 0, 0};
  for (const std::uint8_t written : {std::uint8_t{0x0c}, std::uint8_t{0x0e}}) {
    control.write(written);
    const std::uint8_t back = control.read();
    if ((back & 0x0f) != written) {
      probe = {false, written, back};
      break;
    }
  }
  control.write(found);
  return probe;
}

std::string ProbeText(const PortProbe& probe) {
  return "its control register read back " + HexLevel(probe.read) + " where " + HexLevel(probe.wrote) + " was written";
}
