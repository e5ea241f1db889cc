#pragma once

#include <cstdint>

#include "port/PortChannel.h"

// A port reached by the processor's own port instructions, for machines
// whose kernel offers no parallel-port device for it. Only used when the
// process already holds CAP_SYS_RAWIO; it never asks for the right.
class DirectIoChannel final : public PortChannel {
 public:
  static ChannelOpening Open(std::int32_t address);

  ~DirectIoChannel() override;
  DirectIoChannel(const DirectIoChannel&) = delete;
  DirectIoChannel& operator=(const DirectIoChannel&) = delete;

  WriteStatus Put(std::uint8_t value) override;
  std::string Caution() const override;

  // Why ioperm's error number refuses direct access, in the user's words.
  static std::string Refusal(int error);

 private:
  explicit DirectIoChannel(std::int32_t address) : address_(address) {}
  std::int32_t address_;
};
