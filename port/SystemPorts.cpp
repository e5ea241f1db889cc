#include "port/SystemPorts.h"

#include <algorithm>

#include "port/DirectIoChannel.h"
#include "port/ParportLocator.h"
#include "port/PortSelection.h"
#include "port/PpdevChannel.h"

void SystemPorts::MakeReady(const std::vector<std::int32_t>& wanted) {
  Release();
  // LPT1 and LPT2 are matched together, so that either one stands for the
  // same device whether or not the other is wanted.
  const std::vector<std::int32_t> addresses{kStandardPorts.begin(), kStandardPorts.end()};
  // Without the kernel's parallel-port support nothing can say whether a
  // port exists; with it, a port it does not list is not there.
  const bool kernelKnowsPorts = std::filesystem::exists(places_.procRoot);
  const auto assigned = AssignParports(ListParports(places_.procRoot, places_.devRoot), addresses);

  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (std::find(wanted.begin(), wanted.end(), addresses[i]) == wanted.end()) continue;
    const auto& device = assigned[i];
    ChannelOpening opening = ChannelOpening::Failure("no such port");
    if (device && std::filesystem::exists(device->devicePath)) {
      opening = PpdevChannel::Open(device->devicePath, places_.claimWait);
    } else if (device && device->baseAddress) {
      opening = DirectIoChannel::Open(*device->baseAddress);
      if (!opening.ok()) {
        // Say why direct access failed too, where it was tried and refused.
        const std::string direct = opening.error() == "no such port" ? "" : "; " + opening.error();
        opening = ChannelOpening::Failure("no such port (" + device->devicePath.string() +
                                          " is missing: is the ppdev module loaded?)" + direct);
      }
    } else if (!kernelKnowsPorts) {
      opening = DirectIoChannel::Open(addresses[i]);
    }
    if (opening.ok()) {
      slots_.push_back({addresses[i], std::move(opening).value(), {}});
    } else {
      slots_.push_back({addresses[i], nullptr, opening.error()});
    }
  }
}

void SystemPorts::Release() { slots_.clear(); }

const SystemPorts::Slot* SystemPorts::Find(std::int32_t port) const {
  const auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.address == port; });
  return slot == slots_.end() ? nullptr : &*slot;
}

PortAccess SystemPorts::Access(std::int32_t port) const {
  const Slot* slot = Find(port);
  if (!slot) return PortAccess::Refused("no such port");
  if (!slot->channel) return PortAccess::Refused(slot->reason);
  return PortAccess::Ready(slot->channel->Caution());
}

WriteStatus SystemPorts::WriteByte(std::int32_t port, std::uint8_t value) {
  const Slot* slot = Find(port);
  if (!slot || !slot->channel) return WriteStatus::Failure(slot ? slot->reason : "no such port");
  return slot->channel->Put(value);
}
