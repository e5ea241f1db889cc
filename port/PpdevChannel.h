#pragma once

#include <chrono>
#include <filesystem>

#include "port/PortChannel.h"

// A port through the kernel's parallel-port device (/dev/parportN), claimed
// shared for as long as the channel lives. Needs only the right to open the
// device file, which members of group "lp" have.
class PpdevChannel final : public PortChannel {
 public:
  // Gives up claiming after claimWait, so a port held by another program
  // cannot hang start-up.
  static ChannelOpening Open(const std::filesystem::path& device, std::chrono::milliseconds claimWait);

  ~PpdevChannel() override;
  PpdevChannel(const PpdevChannel&) = delete;
  PpdevChannel& operator=(const PpdevChannel&) = delete;

  WriteStatus Put(std::uint8_t value) override;

 private:
  explicit PpdevChannel(int fd) : fd_(fd) {}
  int fd_;
};
