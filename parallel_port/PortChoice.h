#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "parallel_port/ParportLocator.h"

// A parallel port as a command names it, read once from its text: "lpt1",
// "lpt2", a device file (/dev/parport2) or the I/O address of a data
// register in the integer-text forms (0x3bc, $d010, 956). A text that is none
// of these is kept to be refused with the ways to name a port.
struct ParallelPortName {
  enum class Kind { Lpt1, Lpt2, DeviceFile, Address, NamesNone };
  Kind kind = Kind::NamesNone;  // a name nobody read refuses rather than sends
  std::string text;             // as given
  std::int32_t address = 0;     // Address only
};

ParallelPortName ParseParallelPortName(const std::string& text);

// Why a text names no port at all, and the ways to name one.
std::string NamesNoPort(const std::string& text);

// The port a run goes to, resolved once from its name to the kernel's port.
struct PortChoice {
  std::int32_t address;  // the data register the run writes to
  bool selectFirst;      // lpt2 alone: the select level goes first, as in the window
  // The kernel's port it stands for; none where the kernel lists none (a
  // standard port may then be reached directly).
  std::optional<ParportDevice> device;
};

// What a port the kernel lists with no I/O address is, after its name: on a
// PC, a USB-to-parallel cable, whose driver queues each write as a USB
// transfer and returns before it has run.
inline constexpr const char* kNoAddress =
    "has no I/O address: most likely a USB-to-parallel cable (a USS720, say), whose writes return before the cable "
    "sends them, so no program can know the timing the device saw";

// LPT1 and LPT2 stand for what they always have (the port at their address,
// else the lowest-numbered port at neither); a device file or an address
// must be a port the kernel lists. A failure names the ports that exist; a
// port with no I/O address is refused, and named where LPT1 or LPT2 would
// otherwise have stood for it.
Result<PortChoice> ResolvePortChoice(const ParallelPortName& name, const std::vector<ParportDevice>& ports);

// "parport0 at 0x378 (/dev/parport0), parport1 at 0x278 (/dev/parport1)".
std::string DescribePorts(const std::vector<ParportDevice>& ports);
