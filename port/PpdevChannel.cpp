#include "port/PpdevChannel.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>
#include <ctime>

#include <cerrno>
#include <cstring>

namespace {

void IgnoreAlarm(int) {}

// PPCLAIM sleeps until the port is free. A one-shot timer aimed at this
// thread interrupts the sleep; the handler is installed without SA_RESTART
// so the ioctl returns EINTR instead of resuming.
int ClaimWithin(int fd, std::chrono::milliseconds wait) {
  struct sigaction quiet {};
  quiet.sa_handler = IgnoreAlarm;
  sigemptyset(&quiet.sa_mask);
  struct sigaction previous {};
  sigaction(SIGALRM, &quiet, &previous);

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t timer{};
  const bool timed = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
  if (timed) {
    itimerspec when{};
    when.it_value.tv_sec = wait.count() / 1000;
    when.it_value.tv_nsec = (wait.count() % 1000) * 1000000;
    timer_settime(timer, 0, &when, nullptr);
  }

  const int result = ioctl(fd, PPCLAIM);
  const int claimError = errno;

  if (timed) timer_delete(timer);
  sigaction(SIGALRM, &previous, nullptr);
  return result == 0 ? 0 : claimError;
}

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

}  // namespace

ChannelOpening PpdevChannel::Open(const std::filesystem::path& device, std::chrono::milliseconds claimWait,
                                  bool takeNow) {
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return ChannelOpening::Failure(OpenFailure(device, errno));
  std::unique_ptr<PortChannel> channel(new PpdevChannel(fd, device, claimWait));
  if (takeNow) {
    if (const Result<void> taken = channel->Take(); !taken.ok()) return ChannelOpening::Failure(taken.error());
  }
  return ChannelOpening(std::move(channel));
}

Result<void> PpdevChannel::Take() {
  if (claimed_) return Result<void>::Done();
  const int claimError = ClaimWithin(fd_, claimWait_);
  // EINTR: the wait ran out. ENXIO: the kernel refused a second user of a
  // port that another program claimed exclusively.
  if (claimError == EINTR || claimError == ENXIO || claimError == EBUSY)
    return Result<void>::Failure(device_.string() + " is held by another program");
  if (claimError != 0) return Result<void>::Failure(device_.string() + ": " + std::strerror(claimError));
  claimed_ = true;
  return Result<void>::Done();
}

void PpdevChannel::GiveBack() {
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
