#pragma once

#include "port/PortWriter.h"
#include "waveform/TraceEvent.h"

// Takes every byte in call order into a trace. Alone it stands in for a
// port; given another writer it passes each byte on and notes those that
// were taken.
class RecordingPort : public PortWriter {
 public:
  explicit RecordingPort(Trace& trace, PortWriter* forwardTo = nullptr) : trace_(trace), forwardTo_(forwardTo) {}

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
    if (status.ok()) trace_.push_back(TraceEvent::Write(port, value));
    return status;
  }

 private:
  Trace& trace_;
  PortWriter* forwardTo_;
};
