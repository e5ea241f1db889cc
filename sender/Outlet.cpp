#include "sender/Outlet.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <climits>

#include <algorithm>
#include <cerrno>
#include <string>

#include "process/StopSignal.h"

DescriptorOutlet::DescriptorOutlet(int fd) : fd_(fd) {
  // Where it cannot be opened again, the terminal is written as given.
  if (isatty(fd) == 1)
    ownTerminal_ = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

DescriptorOutlet::~DescriptorOutlet() {
  if (ownTerminal_ >= 0) close(ownTerminal_);
}

bool DescriptorOutlet::WaitForRoom() {
  pollfd look{Fd(), POLLOUT, 0};
  // An error or a hang-up is room too: the write then says what it is.
  return poll(&look, 1, kSliceMs) > 0;
}

ssize_t DescriptorOutlet::Write(const char* data, std::size_t size) {
  // Room seen in a pipe is at least this much, so a write no larger never
  // sleeps there; a terminal's own description never sleeps at all.
  const ssize_t written = ::write(Fd(), data, std::min<std::size_t>(size, PIPE_BUF));
  if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    // Room a look found that a write cannot use (a line end that takes
    // two bytes): a slice's wait, not a spin, then a look again.
    poll(nullptr, 0, kSliceMs);
    errno = EINTR;
  }
  return written;
}

int WriteGivingWay(Outlet& outlet, const char* data, std::size_t size) {
  while (size > 0) {
    if (!outlet.WaitForRoom()) {
      if (StopOnSignals::Received() != 0) return ECANCELED;
      continue;
    }
    const ssize_t written = outlet.Write(data, size);
    if (written < 0 && errno == EINTR) {
      if (StopOnSignals::Received() != 0) return ECANCELED;
      continue;
    }
    if (written < 0) return errno;
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}
