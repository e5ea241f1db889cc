#include "parallel_port/DirectIoChannel.h"

#include <linux/capability.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

#include "base/Capability.h"
#include "base/HexText.h"
#include "parallel_port/PortProbe.h"
#include "port/LastResort.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TARVOLIN_HAS_PORT_IO 1
#else
#define TARVOLIN_HAS_PORT_IO 0
#endif

namespace {

bool HoldsRawIo() { return HoldsCapability(CAP_SYS_RAWIO); }

}  // namespace

ChannelOpening DirectIoChannel::Open(std::int32_t address, Kernel kernel) {
  if (!TARVOLIN_HAS_PORT_IO || !HoldsRawIo())
    return ChannelOpening::Failure("direct port access takes root (CAP_SYS_RAWIO)", PortFault::NoDirectAccess);
#if TARVOLIN_HAS_PORT_IO
  if (ioperm(static_cast<unsigned long>(address), kRegisters, 1) != 0) return ChannelOpening::Failure(Refusal(errno));
  // Without the kernel's driver nothing has looked for the port: it is
  // probed as the driver would, or a run into nothing would seem sent.
  if (kernel == Kernel::HasNoPortSupport) {
    const auto control = static_cast<unsigned short>(address + 2);
    const PortProbe probe =
        ProbePort({[control] { return inb(control); }, [control](std::uint8_t value) { outb(value, control); }});
    if (!probe.answers) {
      ioperm(static_cast<unsigned long>(address), kRegisters, 0);
      return ChannelOpening::Failure("no port answers at " + HexAddress(address) + ": " + ProbeText(probe));
    }
  }
#endif
  return ChannelOpening(std::unique_ptr<PortChannel>(new DirectIoChannel(address, kernel)));
}

std::string DirectIoChannel::Refusal(int error) {
  // A virtual machine or container without port access has no ioperm at all.
  if (error == ENOSYS)
    return "direct port access is not available here (ioperm: " + std::string(std::strerror(error)) + ")";
  return "direct port access refused (ioperm: " + std::string(std::strerror(error)) + ")";
}

std::string DirectIoChannel::CautionFor(std::int32_t address, Kernel kernel) {
  return fmt::format("writing {} directly with port instructions: {}", HexAddress(address),
                     kernel == Kernel::ListsThePort
                         ? "the kernel lists the port, but its ppdev device file is missing (sudo modprobe ppdev), so "
                           "other programs' use of it is not held off"
                         : "the kernel has no parallel-port driver for it; its control register answered as a "
                           "port's does, but other programs' use of it is not held off");
}

DirectIoChannel::~DirectIoChannel() {
  GiveBack();
#if TARVOLIN_HAS_PORT_IO
  ioperm(static_cast<unsigned long>(address_), kRegisters, 0);
#endif
}

namespace {

// A fault's last write to the port: one instruction.
void WriteInAFault(int address, std::uint8_t level) {
#if TARVOLIN_HAS_PORT_IO
  outb(level, static_cast<unsigned short>(address));
#else
  (void)address;
  (void)level;
#endif
}

}  // namespace

PortTaking DirectIoChannel::Take() {
  HoldForLastResort(WriteInAFault, address_);
  return PortTaking::Done();
}

void DirectIoChannel::GiveBack() { ReleaseFromLastResort(WriteInAFault, address_); }

WriteStatus DirectIoChannel::Put(std::uint8_t value) {
#if TARVOLIN_HAS_PORT_IO
  outb(value, static_cast<unsigned short>(address_));
#else
  (void)value;
#endif
  return WriteStatus::Done();
}
