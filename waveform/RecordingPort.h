#pragma once

#include <chrono>
#include <vector>

#include "port/PortWriter.h"
#include "waveform/TraceEvent.h"

// Takes every byte in call order into a trace. Alone it stands in for a
// port; given another writer it passes each byte on and notes those that
// were taken. Given a list for them, it also notes when each write was taken
// on the monotonic clock, in nanoseconds.
class RecordingPort : public PortWriter {
 public:
  explicit RecordingPort(Trace& trace, PortWriter* forwardTo = nullptr, std::vector<std::int64_t>* stampsNs = nullptr)
      : trace_(trace), forwardTo_(forwardTo), stampsNs_(stampsNs) {}

  PortAccess Access(std::int32_t port) const override {
    return forwardTo_ ? forwardTo_->Access(port) : PortAccess::Ready();
  }

  void Claim(std::int32_t port) override {
    if (forwardTo_) forwardTo_->Claim(port);
  }
  void Unclaim(std::int32_t port) override {
    if (forwardTo_) forwardTo_->Unclaim(port);
  }

  WriteStatus WriteByte(std::int32_t port, std::uint8_t value) override {
    WriteStatus status = forwardTo_ ? forwardTo_->WriteByte(port, value) : WriteStatus::Done();
    if (!status.ok()) return status;
    if (stampsNs_) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      stampsNs_->push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    }
    trace_.push_back(TraceEvent::Write(port, value));
    return status;
  }

 private:
  Trace& trace_;
  PortWriter* forwardTo_;
  std::vector<std::int64_t>* stampsNs_;
};
