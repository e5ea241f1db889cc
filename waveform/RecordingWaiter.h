#pragma once

#include <cstdint>

#include "programming/Waiter.h"
#include "waveform/TraceEvent.h"

// Notes each wait in the trace, in order with the port's writes, and
// spends it on another waiter when given one.
class RecordingWaiter final : public Waiter {
 public:
  explicit RecordingWaiter(Trace& trace, Waiter* forwardTo = nullptr) : trace_(trace), forwardTo_(forwardTo) {}
  // Room for the waits and the writes around them.
  void Prepare(std::size_t waits) override {
    trace_.reserve(trace_.size() + 2 * waits + 1);
    if (forwardTo_) forwardTo_->Prepare(waits);
  }
  void Wait(std::int32_t iterations) override {
    trace_.push_back(TraceEvent::Wait(iterations));
    if (forwardTo_) forwardTo_->Wait(iterations);
  }
  void Hold(std::int32_t iterations) override {
    trace_.push_back(TraceEvent::Wait(iterations));
    if (forwardTo_) forwardTo_->Hold(iterations);
  }

 private:
  Trace& trace_;
  Waiter* forwardTo_;
};
