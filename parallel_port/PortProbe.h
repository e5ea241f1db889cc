#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Whether a port answers at an address, as the kernel's own driver finds
// one: its control register reads back, in its four low bits, what was
// written there (0x0c, then 0x0e). Where no port is, the bus reads 0xff.
// Only the control lines move, never the data lines the device reads, and
// the register is left as it was found.
struct ControlRegister {
  std::function<std::uint8_t()> read;
  std::function<void(std::uint8_t)> write;
};

struct PortProbe {
  bool answers;
  std::uint8_t wrote;  // the first value not read back, where none answered
  std::uint8_t read;
};

PortProbe ProbePort(const ControlRegister& control);

// "its control register read back 0xff where 0x0c was written"
std::string ProbeText(const PortProbe& probe);
