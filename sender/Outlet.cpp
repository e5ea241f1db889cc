#include "sender/Outlet.h"

#include <poll.h>
#include <unistd.h>
#include <climits>

#include <algorithm>
#include <cerrno>

#include "process/StopSignal.h"

bool DescriptorOutlet::WaitForRoom() {
  pollfd look{fd_, POLLOUT, 0};
  // An error or a hang-up is room too: the write then says what it is.
  return poll(&look, 1, kSliceMs) > 0;
}

ssize_t DescriptorOutlet::Write(const char* data, std::size_t size) {
  // Room seen in a pipe is at least this much, so a write no larger never
  // sleeps there; on a terminal, a stop's signal cuts one that does short.
  return ::write(fd_, data, std::min<std::size_t>(size, PIPE_BUF));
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
