#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>

#include "sender/Outlet.h"

// A stream's way out for tests: one that takes every byte, one that takes
// nothing for its first stalledSlices looks for room (a pipe nobody reads,
// a terminal that stopped taking output, whose reader may come back), or a
// closed one. Each look that finds no room is one slice of a fake clock; a
// look never sleeps.
class FakeOutlet final : public Outlet {
 public:
  enum class Kind { Taking, Stalled, Closed };
  explicit FakeOutlet(Kind kind, int stalledSlices = 0) : kind_(kind), stalledSlices_(stalledSlices) {}

  bool WaitForRoom() override {
    const int look = ++looks_;
    if (onLook) onLook(look);
    if (kind_ != Kind::Stalled || slices >= stalledSlices_) return true;
    ++slices;
    if (stopSent && *stopSent) ++slicesAfterStop;
    return false;
  }
  ssize_t Write(const char* data, std::size_t size) override {
    if (kind_ == Kind::Closed) {
      errno = EBADF;
      return -1;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    taken.append(data, size);
    return static_cast<ssize_t>(size);
  }
  std::string Taken() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return taken;
  }

  std::function<void(int)> onLook;              // at each look for room (a write about to go out), numbered from 1
  const std::atomic<bool>* stopSent = nullptr;  // from when a stop was sent, slices are counted apart
  std::atomic<int> slices{0};                   // slices spent waiting for room
  std::atomic<int> slicesAfterStop{0};

 private:
  Kind kind_;
  int stalledSlices_;
  std::atomic<int> looks_{0};
  std::mutex mutex_;
  std::string taken;
};
