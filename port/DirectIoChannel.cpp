#include "port/DirectIoChannel.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TARVOLIN_HAS_PORT_IO 1
#else
#define TARVOLIN_HAS_PORT_IO 0
#endif

namespace {

bool HoldsRawIo() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

}  // namespace

ChannelOpening DirectIoChannel::Open(std::int32_t address) {
  if (!TARVOLIN_HAS_PORT_IO || !HoldsRawIo()) return ChannelOpening::Failure("no such port");
#if TARVOLIN_HAS_PORT_IO
  if (ioperm(static_cast<unsigned long>(address), 1, 1) != 0) return ChannelOpening::Failure(Refusal(errno));
#endif
  return ChannelOpening(std::unique_ptr<PortChannel>(new DirectIoChannel(address)));
}

std::string DirectIoChannel::Refusal(int error) {
  // A virtual machine or container without port access has no ioperm at all.
  if (error == ENOSYS)
    return "direct port access is not available here (ioperm: " + std::string(std::strerror(error)) + ")";
  return "no such port (direct port access refused: " + std::string(std::strerror(error)) + ")";
}

std::string DirectIoChannel::Caution() const {
  char text[200];
  std::snprintf(text, sizeof text,
                "writing 0x%x directly with port instructions: the kernel has no parallel-port driver for it, so "
                "whether a port is really there cannot be checked",
                static_cast<unsigned>(address_));
  return text;
}

DirectIoChannel::~DirectIoChannel() {
#if TARVOLIN_HAS_PORT_IO
  ioperm(static_cast<unsigned long>(address_), 1, 0);
#endif
}

WriteStatus DirectIoChannel::Put(std::uint8_t value) {
#if TARVOLIN_HAS_PORT_IO
  outb(value, static_cast<unsigned short>(address_));
#else
  (void)value;
#endif
  return WriteStatus::Done();
}
