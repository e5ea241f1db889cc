#include "parallel_port/SystemPorts.h"

#include <algorithm>
#include <string>

#include "parallel_port/DirectIoChannel.h"
#include "parallel_port/ParportLocator.h"
#include "parallel_port/PortChoice.h"
#include "parallel_port/PortSurvey.h"
#include "parallel_port/PpdevChannel.h"
#include "parallel_port/WithoutAPort.h"
#include "port/PortSelection.h"

void SystemPorts::MakeReady(const std::vector<std::int32_t>& wanted, Holding holding) {
  Release();
  holding_ = holding;
  const ParportListing listing = ListParports(places_.procRoot, places_.devRoot);
  for (const std::int32_t address : wanted) OpenListed(address, listing);
}

namespace {

// The port address stands for, resolved as a command naming it would.
Result<PortChoice> ChoiceAt(std::int32_t address, const std::vector<ParportDevice>& listed) {
  const ParallelPortName name = address == kLpt1Base   ? ParallelPortName{ParallelPortName::Kind::Lpt1, "lpt1"}
                                : address == kLpt2Base ? ParallelPortName{ParallelPortName::Kind::Lpt2, "lpt2"}
                                                       : ParallelPortName{ParallelPortName::Kind::Address, "", address};
  return ResolvePortChoice(name, listed);
}

// The port the kernel lists at address, where it lists one.
std::optional<ParportDevice> ListedAt(std::int32_t address, const std::vector<ParportDevice>& listed) {
  const Result<PortChoice> choice = ChoiceAt(address, listed);
  return choice.ok() ? choice.value().device : std::nullopt;
}

}  // namespace

void SystemPorts::OpenListed(std::int32_t address, const ParportListing& listing) {
  // Unread, the kernel's list says nothing of which ports are there.
  if (!listing.ok()) {
    slots_.push_back({address, nullptr, {}, listing.error(), false});
    return;
  }
  // A standard port refused by name (a USB cable where it would be) keeps
  // that reason; any other port missing is found missing by OpenSlot.
  const Result<PortChoice> choice = ChoiceAt(address, listing.value());
  const bool standard = std::find(kStandardPorts.begin(), kStandardPorts.end(), address) != kStandardPorts.end();
  if (!choice.ok() && standard) {
    slots_.push_back({address, nullptr, {}, choice.error(), false});
    return;
  }
  OpenSlot(address, choice.ok() ? choice.value().device : std::nullopt);
}

void SystemPorts::Open(const PortChoice& choice) {
  Release();
  holding_ = Holding::WholeTime;
  OpenSlot(choice.address, choice.device);
}

void SystemPorts::OpenSlot(std::int32_t address, const std::optional<ParportDevice>& device) {
  const bool takeNow = holding_ == Holding::WholeTime;
  const bool isStandard = std::find(kStandardPorts.begin(), kStandardPorts.end(), address) != kStandardPorts.end();
  // Without the kernel's parallel-port support nothing can say whether a
  // port exists; with it, a port it does not list is not there.
  const bool kernelKnowsPorts = std::filesystem::exists(places_.procRoot);
  ChannelOpening opening = ChannelOpening::Failure("no such port; " + std::string(kWithoutAPort));
  std::filesystem::path devicePath;
  if (device && std::filesystem::exists(device->devicePath)) {
    devicePath = device->devicePath;
    opening = PpdevChannel::Open(devicePath, places_.claimWait, takeNow);
    if (!opening.ok())
      opening = ChannelOpening::Failure(
          NamingHolders(opening.error(), opening.cause(), devicePath, places_.processRoot), opening.cause());
  } else if (device && device->baseAddress) {
    opening = DirectIoChannel::Open(*device->baseAddress, DirectIoChannel::Kernel::ListsThePort);
    if (!opening.ok()) {
      // Say why direct access failed too, where it was tried and refused.
      const std::string direct = opening.cause() == PortFault::NoDirectAccess ? "" : "; " + opening.error();
      opening = ChannelOpening::Failure("no such port (" + device->devicePath.string() +
                                        " is missing: is the ppdev module loaded?)" + direct);
    }
  } else if (!kernelKnowsPorts && isStandard) {
    opening = DirectIoChannel::Open(address, DirectIoChannel::Kernel::HasNoPortSupport);
    // Root is never the next step: without the driver a port may not exist.
    if (!opening.ok()) {
      std::string reason =
          "no such port: the kernel has no parallel-port support loaded (sudo modprobe parport_pc ppdev, where the "
          "PC has a port)";
      if (opening.cause() != PortFault::NoDirectAccess) reason.append(", and ").append(opening.error());
      opening = ChannelOpening::Failure(reason.append("; ").append(kWithoutAPort));
    }
  }
  if (opening.ok()) {
    slots_.push_back({address, std::move(opening).value(), devicePath, {}, takeNow});
  } else {
    slots_.push_back({address, nullptr, devicePath, opening.error(), false});
  }
}

void SystemPorts::Release() { slots_.clear(); }

SystemPorts::Slot* SystemPorts::Find(std::int32_t port) {
  const auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.address == port; });
  return slot == slots_.end() ? nullptr : &*slot;
}

const SystemPorts::Slot* SystemPorts::Find(std::int32_t port) const {
  return const_cast<SystemPorts*>(this)->Find(port);
}

PortAccess SystemPorts::Access(std::int32_t port) const {
  const Slot* slot = Find(port);
  if (!slot) return PortAccess::Refused("no such port");
  if (!slot->channel || !slot->taken)
    return PortAccess::Refused(slot->reason.empty() ? "the port is not claimed" : slot->reason);
  return PortAccess::Ready(slot->channel->Caution());
}

WriteStatus SystemPorts::WriteByte(std::int32_t port, std::uint8_t value) {
  Slot* slot = Find(port);
  if (!slot) return WriteStatus::Failure("no such port");
  if (!slot->channel || !slot->taken) return WriteStatus::Failure(Access(port).reason);
  return slot->channel->Put(value);
}

void SystemPorts::Claim(std::int32_t port) {
  if (holding_ != Holding::WhileClaimed) return;
  Slot* slot = Find(port);
  if (slot && slot->taken) return;
  // The kernel's list is read again, as the Port menu reads it: a port that
  // could not be opened before may be now (a module loaded, a card's port
  // come), and one opened through its device file may have gone or come
  // back as another (a card or adapter unplugged). Either is opened afresh,
  // never refused for a reason that no longer holds.
  const ParportListing listing = ListParports(places_.procRoot, places_.devRoot);
  const std::optional<ParportDevice> listed = listing.ok() ? ListedAt(port, listing.value()) : std::nullopt;
  const bool current = slot && slot->channel &&
                       (slot->device.empty() || !listing.ok() || (listed && listed->devicePath == slot->device));
  if (!current) {
    const std::filesystem::path gone = slot && slot->channel && listing.ok() && !listed ? slot->device : "";
    if (slot) slots_.erase(slots_.begin() + (slot - slots_.data()));
    OpenListed(port, listing);
    slot = Find(port);
    if (slot && !gone.empty()) slot->reason = gone.string() + " has gone: the kernel no longer lists this port";
  }
  if (!slot || !slot->channel) return;
  const PortTaking taken = slot->channel->Take();
  slot->taken = taken.ok();
  slot->reason = taken.ok() ? "" : NamingHolders(taken.error(), taken.cause(), slot->device, places_.processRoot);
}

void SystemPorts::Unclaim(std::int32_t port) {
  Slot* slot = Find(port);
  if (holding_ != Holding::WhileClaimed || !slot || !slot->channel) return;
  slot->channel->GiveBack();
  slot->taken = false;
}
