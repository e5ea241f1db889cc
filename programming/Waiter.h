#pragma once

#include <cstddef>
#include <cstdint>

#include "programming/BusyWait.h"

// How the run spends a pulse's length; tests record instead of waiting.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Told once, before the run's first write, how many waits will follow, so
  // that nothing need allocate (and maybe fault pages in) mid-run.
  virtual void Prepare(std::size_t waits) { (void)waits; }
  virtual void Wait(std::int32_t iterations) = 0;
  // A wait that a stop does not cut short: the rest a stop itself holds.
  virtual void Hold(std::int32_t iterations) { Wait(iterations); }
};

class BusyWaiter final : public Waiter {
 public:
  void Wait(std::int32_t iterations) override { BusyWait(iterations); }
};
