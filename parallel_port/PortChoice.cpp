#include "parallel_port/PortChoice.h"

#include <algorithm>

#include "base/HexText.h"
#include "base/IntegerText.h"
#include "base/Lowercase.h"
#include "base/Quoted.h"
#include "parallel_port/WithoutAPort.h"
#include "port/PortSelection.h"

std::string DescribePorts(const std::vector<ParportDevice>& ports) {
  if (ports.empty()) return "the kernel lists no parallel port (tarvolin-send ports tells more)";
  std::string text = "the ports here: ";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const ParportDevice& port = ports[i];
    text += (i > 0 ? ", " : "") + port.Name() + " at " +
            (port.baseAddress ? HexAddress(*port.baseAddress) : "no address") + " (" + port.devicePath.string() + ")";
  }
  return text;
}

namespace {

// The kernel's port standing for LPT1 (0) or LPT2 (1), matched together so
// that either stands for the same port whether or not the other is used.
std::optional<ParportDevice> StandsFor(const std::vector<ParportDevice>& ports, std::size_t which) {
  return AssignParports(ports, {kStandardPorts.begin(), kStandardPorts.end()})[which];
}

// LPT1 or LPT2 where no port on the PC's bus stands for it: refused, naming
// the port with no address that is there, never sent to it unsaid; with no
// such port, the run finds out for itself whether a port is at the address.
Result<PortChoice> Standard(const std::vector<ParportDevice>& ports, std::size_t which, bool selectFirst) {
  const std::optional<ParportDevice> device = StandsFor(ports, which);
  const auto withoutAddress =
      std::find_if(ports.begin(), ports.end(), [](const ParportDevice& p) { return !p.baseAddress; });
  if (!device && withoutAddress != ports.end())
    return Result<PortChoice>::Failure("no port stands for LPT" + std::to_string(which + 1) + " here: " +
                                       withoutAddress->Name() + " " + kNoAddress + "; " + std::string(kWithoutAPort));
  return PortChoice{kStandardPorts[which], selectFirst, device};
}

}  // namespace

ParallelPortName ParseParallelPortName(const std::string& text) {
  const std::string name = Lowercase(text);
  if (name == "lpt1") return {ParallelPortName::Kind::Lpt1, text};
  if (name == "lpt2") return {ParallelPortName::Kind::Lpt2, text};
  if (!text.empty() && text.front() == '/') return {ParallelPortName::Kind::DeviceFile, text};
  // A negative number is no address (decimal -888, or a pattern such as
  // $FFFFFFFF), however the integer text reads it.
  if (const auto address = ParseIntegerText(text); address && *address >= 0)
    return {ParallelPortName::Kind::Address, text, *address};
  return {ParallelPortName::Kind::NamesNone, text};
}

Result<PortChoice> ResolvePortChoice(const ParallelPortName& name, const std::vector<ParportDevice>& ports) {
  switch (name.kind) {
    case ParallelPortName::Kind::Lpt1: return Standard(ports, 0, false);
    case ParallelPortName::Kind::Lpt2: return Standard(ports, 1, true);
    case ParallelPortName::Kind::DeviceFile: {
      const auto port = std::find_if(ports.begin(), ports.end(), [&](const ParportDevice& p) {
        return p.devicePath.lexically_normal() == std::filesystem::path(name.text).lexically_normal();
      });
      if (port == ports.end())
        return Result<PortChoice>::Failure("no parallel port has the device file " + Quoted(name.text) + "; " +
                                           DescribePorts(ports));
      if (!port->baseAddress)
        return Result<PortChoice>::Failure(port->Name() + " (" + Quoted(name.text) + ") " + kNoAddress);
      return PortChoice{*port->baseAddress, false, *port};
    }
    case ParallelPortName::Kind::Address: {
      const auto port = std::find_if(ports.begin(), ports.end(),
                                     [&](const ParportDevice& p) { return p.baseAddress == name.address; });
      if (port == ports.end())
        return Result<PortChoice>::Failure("no parallel port at " + HexAddress(name.address) + "; " +
                                           DescribePorts(ports));
      return PortChoice{name.address, false, *port};
    }
    case ParallelPortName::Kind::NamesNone: break;
  }
  return Result<PortChoice>::Failure(NamesNoPort(name.text));
}

std::string NamesNoPort(const std::string& text) {
  return Quoted(text) +
         " names no port: give lpt1, lpt2, a device file such as /dev/parport0, or an I/O address such as 0x378";
}
