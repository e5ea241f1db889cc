#include "parallel_port/PortChoice.h"

#include <algorithm>

#include "base/IntegerText.h"
#include "base/Lowercase.h"
#include "base/Quoted.h"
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

Result<PortChoice> ResolvePortChoice(const std::string& text, const std::vector<ParportDevice>& ports) {
  const std::string name = Lowercase(text);
  if (name == "lpt1") return PortChoice{kLpt1Base, false};
  if (name == "lpt2") return PortChoice{kLpt2Base, true};

  if (!text.empty() && text.front() == '/') {
    const auto port = std::find_if(ports.begin(), ports.end(), [&](const ParportDevice& p) {
      return p.devicePath.lexically_normal() == std::filesystem::path(text).lexically_normal();
    });
    if (port == ports.end())
      return Result<PortChoice>::Failure("no parallel port has the device file " + text + "; " + DescribePorts(ports));
    if (!port->baseAddress)
      return Result<PortChoice>::Failure(port->Name() + " (" + text + ") has no I/O address to write to");
    return PortChoice{*port->baseAddress, false};
  }

  const auto address = ParseIntegerText(text);
  if (!address)
    return Result<PortChoice>::Failure(Quoted(text) +
                                       " names no port: give lpt1, lpt2, a device file such as /dev/parport0, or "
                                       "an I/O address such as 0x378");
  const bool listed =
      std::any_of(ports.begin(), ports.end(), [&](const ParportDevice& p) { return p.baseAddress == *address; });
  if (!listed)
    return Result<PortChoice>::Failure("no parallel port at " + HexAddress(*address) + "; " + DescribePorts(ports));
  return PortChoice{*address, false};
}
