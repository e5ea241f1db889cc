#pragma once

#include <cstdint>

#include "parallel_port/PortChannel.h"

// A port reached by the processor's own port instructions, for machines
// whose kernel offers no parallel-port device for it. Only used when the
// process already holds CAP_SYS_RAWIO; it never asks for the right. Where
// the kernel has no parallel-port support, only a port that answers the
// probe is opened.
class DirectIoChannel final : public PortChannel {
 public:
  // Whether the kernel lists the port (then only its ppdev device file is
  // missing) or has no parallel-port support at all: the caution says which.
  enum class Kernel { ListsThePort, HasNoPortSupport };

  static ChannelOpening Open(std::int32_t address, Kernel kernel);

  ~DirectIoChannel() override;
  DirectIoChannel(const DirectIoChannel&) = delete;
  DirectIoChannel& operator=(const DirectIoChannel&) = delete;

  WriteStatus Put(std::uint8_t value) override;
  // Never shared: taking only lets a fault put the lines at rest.
  PortTaking Take() override;
  void GiveBack() override;
  std::string Caution() const override { return CautionFor(address_, kernel_); }
  static std::string CautionFor(std::int32_t address, Kernel kernel);

  // Why ioperm's error number refuses direct access, in the user's words.
  static std::string Refusal(int error);

 private:
  // The data, status and control registers: the probe reads and writes
  // the control register.
  static constexpr unsigned long kRegisters = 3;
  DirectIoChannel(std::int32_t address, Kernel kernel) : address_(address), kernel_(kernel) {}
  std::int32_t address_;
  Kernel kernel_;
};
