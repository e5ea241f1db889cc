#pragma once

#include <string>
#include <vector>

#include "base/HexText.h"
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
  std::string heldElsewhere;        // a claim fails with this reason, as when another program holds the port
  int writes = 0;                   // tried, taken or not
  int writesUnclaimed = 0;          // tried while no claim was held
  std::vector<std::string> claims;  // "claim 0x378", "unclaim 0x378", in order

  PortAccess Access(std::int32_t) const override { return claimFailed_ ? PortAccess::Refused(heldElsewhere) : access; }
  void Claim(std::int32_t port) override {
    claims.push_back("claim " + HexAddress(port));
    claimFailed_ = !heldElsewhere.empty();
    if (!claimFailed_) ++held_;
  }
  void Unclaim(std::int32_t port) override {
    claims.push_back("unclaim " + HexAddress(port));
    if (held_ > 0) --held_;
    claimFailed_ = false;
  }
  WriteStatus WriteByte(std::int32_t port, std::uint8_t value) override {
    ++writes;
    if (held_ == 0) ++writesUnclaimed;
    const bool failing = failWrite != 0 && (writes == failWrite || (failingStays && writes > failWrite));
    if (failing || port == failAt) return WriteStatus::Failure(failure);
    trace_.push_back(TraceEvent::Write(port, value));
    return WriteStatus::Done();
  }

 private:
  Trace& trace_;
  int held_ = 0;
  bool claimFailed_ = false;
};
