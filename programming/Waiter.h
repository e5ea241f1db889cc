#pragma once

#include <cstdint>

#include "programming/BusyWait.h"

// How the run spends a pulse's length; tests record instead of waiting.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void Wait(std::int32_t iterations) = 0;
};

class BusyWaiter final : public Waiter {
 public:
  void Wait(std::int32_t iterations) override { BusyWait(iterations); }
};
