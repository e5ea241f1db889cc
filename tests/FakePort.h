#pragma once

#include <string>

#include "port/PortWriter.h"
#include "waveform/TraceEvent.h"

// A port for tests: takes writes into a trace, and refuses or fails them as
// told. Accessible until told otherwise.
class FakePort final : public PortWriter {
 public:
  explicit FakePort(Trace& trace) : trace_(trace) {}

  PortAccess access = PortAccess::Ready();
  int failWrite = 0;          // this write (counting from 1) fails, as a glitch would; 0: none
  bool failingStays = false;  // and so does every write after it, as an unplugged port would
  std::int32_t failAt = -1;   // every write to this address fails
  std::string failure = "Input/output error";
  int writes = 0;  // tried, taken or not

  PortAccess Access(std::int32_t) const override { return access; }
  WriteStatus WriteByte(std::int32_t port, std::uint8_t value) override {
    ++writes;
    const bool failing = failWrite != 0 && (writes == failWrite || (failingStays && writes > failWrite));
    if (failing || port == failAt) return WriteStatus::Failure(failure);
    trace_.push_back(TraceEvent::Write(port, value));
    return WriteStatus::Done();
  }

 private:
  Trace& trace_;
};
