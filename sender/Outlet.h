#pragma once

#include <sys/types.h>

#include <cstddef>

// Where one stream's bytes go once the port is given back: a descriptor, or
// a test's stand-in. A stream that takes nothing (a pipe nobody reads, a
// terminal that stopped taking output) is waited for a slice at a time, so
// that a stop is heard between slices and the wait given up.
class Outlet {
 public:
  virtual ~Outlet() = default;
  // Waits at most one slice for room; true when a write can go now (or
  // would fail at once, saying why).
  virtual bool WaitForRoom() = 0;
  // Writes up to size bytes: how many, or -1 with errno set.
  virtual ssize_t Write(const char* data, std::size_t size) = 0;
};

// A descriptor, written no more at once than room found by a look can take.
// A terminal is written through a description of its own, opened
// non-blocking, so a write there never sleeps: a stop that comes between
// the look for room and the write is not lost in a write that waits. The
// description the program was given (the shell's) stays as it was.
class DescriptorOutlet final : public Outlet {
 public:
  static constexpr int kSliceMs = 20;
  explicit DescriptorOutlet(int fd);
  ~DescriptorOutlet() override;
  DescriptorOutlet(const DescriptorOutlet&) = delete;
  DescriptorOutlet& operator=(const DescriptorOutlet&) = delete;
  bool WaitForRoom() override;
  // -1 with EINTR, after a slice, where a terminal took nothing: look again.
  ssize_t Write(const char* data, std::size_t size) override;

 private:
  int Fd() const { return ownTerminal_ >= 0 ? ownTerminal_ : fd_; }

  int fd_;
  int ownTerminal_ = -1;
};

// Writes all size bytes to outlet, waiting for room as long as no stop is
// asked for (StopOnSignals). 0, the system's reason (an errno) for a write
// that failed, EIO for one that took nothing, or ECANCELED where a stop
// came while the outlet took nothing: the rest given up.
int WriteGivingWay(Outlet& outlet, const char* data, std::size_t size);
