#include "parallel_port/PpdevChannel.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "parallel_port/CallWithin.h"
#include "port/LastResort.h"

namespace {

std::string OpenFailure(const std::filesystem::path& device, int error) {
  const std::string path = device.string();
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied on " + path +
             " (add your user to the 'lp' group: sudo usermod -aG lp $USER, then log in again)";
    case ENOENT:
    case ENXIO:
    case ENODEV: return "no such port (" + path + ": " + std::strerror(error) + ")";
    default: return path + ": " + std::strerror(error);
  }
}

// A fault's last write to the claimed port: one system call.
void WriteInAFault(int fd, std::uint8_t level) {
  unsigned char byte = level;
  ioctl(fd, PPWDATA, &byte);
}

}  // namespace

ChannelOpening PpdevChannel::Open(const std::filesystem::path& device, std::chrono::milliseconds claimWait,
                                  bool takeNow) {
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return ChannelOpening::Failure(OpenFailure(device, errno));
  std::unique_ptr<PortChannel> channel(new PpdevChannel(fd, device, claimWait));
  if (takeNow) {
    if (const PortTaking taken = channel->Take(); !taken.ok())
      return ChannelOpening::Failure(taken.error(), taken.cause());
  }
  return ChannelOpening(std::move(channel));
}

PortTaking PpdevChannel::Take() {
  if (claimed_) return PortTaking::Done();
  const int claimError = CallWithin(claimWait_, [this] { return ioctl(fd_, PPCLAIM) == 0 ? 0 : errno; });
  // EINTR: the wait ran out. ENXIO: the kernel refused a second user of a
  // port that another program claimed exclusively.
  if (claimError == EINTR || claimError == ENXIO || claimError == EBUSY)
    return PortTaking::Failure(device_.string() + " is held by another program", PortFault::Held);
  if (claimError != 0) return PortTaking::Failure(device_.string() + ": " + std::strerror(claimError));
  claimed_ = true;
  HoldForLastResort(WriteInAFault, fd_);
  return PortTaking::Done();
}

void PpdevChannel::GiveBack() {
  ReleaseFromLastResort(WriteInAFault, fd_);
  if (claimed_) ioctl(fd_, PPRELEASE);
  claimed_ = false;
}

PpdevChannel::~PpdevChannel() {
  GiveBack();
  ::close(fd_);
}

WriteStatus PpdevChannel::Put(std::uint8_t value) {
  unsigned char byte = value;
  if (ioctl(fd_, PPWDATA, &byte) != 0) return WriteStatus::Failure(std::strerror(errno));
  return WriteStatus::Done();
}
