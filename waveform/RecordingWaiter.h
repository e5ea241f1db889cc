#pragma once

#include <cstdint>

#include "programming/Waiter.h"
#include "waveform/TraceEvent.h"

// Notes each wait in the trace, in order with the port's writes, and
// spends it on another waiter when given one.
class RecordingWaiter final : public Waiter {
 public:
  explicit RecordingWaiter(Trace& trace, Waiter* forwardTo = nullptr) : trace_(trace), forwardTo_(forwardTo) {}
  void Wait(std::int32_t iterations) override {
    trace_.push_back(TraceEvent::Wait(iterations));
    if (forwardTo_) forwardTo_->Wait(iterations);
  }

 private:
  Trace& trace_;
  Waiter* forwardTo_;
};
