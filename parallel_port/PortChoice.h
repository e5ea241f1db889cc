#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"
#include "parallel_port/ParportLocator.h"

// The port a command names: "lpt1", "lpt2", a device file (/dev/parport2)
// or the I/O address of a data register in the integer-text forms (0x3bc,
// $d010, 956).
struct PortChoice {
  std::int32_t address;  // the data register the run writes to
  bool selectFirst;      // lpt2 alone: the select level goes first, as in the window
};

// LPT1 and LPT2 stand for what they always have; a device file or an address
// must be a port the kernel lists. A failure names the ports that exist.
Result<PortChoice> ResolvePortChoice(const std::string& text, const std::vector<ParportDevice>& ports);

// "parport0 at 0x378 (/dev/parport0), parport1 at 0x278 (/dev/parport1)".
std::string DescribePorts(const std::vector<ParportDevice>& ports);
