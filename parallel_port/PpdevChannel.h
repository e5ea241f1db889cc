#pragma once

#include <chrono>
#include <filesystem>

#include "parallel_port/PortChannel.h"

// A port through the kernel's parallel-port device (/dev/parportN). Opened
// once; claimed (shared) while taken. Needs only the right to open the
// device file, which members of group "lp" have.
class PpdevChannel final : public PortChannel {
 public:
  // How long a claim waits for a port another program holds.
  static constexpr std::chrono::milliseconds kClaimWait{2000};

  // Gives up claiming after claimWait, so a port held by another program
  // cannot hang the program. Claims at once when takeNow.
  static ChannelOpening Open(const std::filesystem::path& device, std::chrono::milliseconds claimWait, bool takeNow);

  ~PpdevChannel() override;
  PpdevChannel(const PpdevChannel&) = delete;
  PpdevChannel& operator=(const PpdevChannel&) = delete;

  WriteStatus Put(std::uint8_t value) override;
  PortTaking Take() override;
  void GiveBack() override;

 private:
  PpdevChannel(int fd, std::filesystem::path device, std::chrono::milliseconds claimWait)
      : fd_(fd), device_(std::move(device)), claimWait_(claimWait) {}
  int fd_;
  std::filesystem::path device_;
  std::chrono::milliseconds claimWait_;
  bool claimed_ = false;
};
