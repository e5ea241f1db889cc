#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parallel_port/PortChannel.h"
#include "parallel_port/PortChoice.h"
#include "parallel_port/PpdevChannel.h"
#include "port/PortSelection.h"
#include "port/PortWriter.h"

// The machine's parallel ports a command uses (LPT1 and LPT2 unless it
// names others), each opened through ppdev or, failing that, directly. Made
// ready once before anything is written and released once at the end; in
// between each port either has a channel or a reason why not. A port is
// claimed from make-ready to release, or only while a user of it holds a
// claim, so that other programs (the printer driver) may use it in between;
// such a port that could not be opened is tried afresh at each claim.
class SystemPorts final : public PortWriter {
 public:
  enum class Holding { WholeTime, WhileClaimed };

  struct Places {
    std::filesystem::path procRoot = "/proc/sys/dev/parport";
    std::filesystem::path devRoot = "/dev";
    std::chrono::milliseconds claimWait = PpdevChannel::kClaimWait;
    std::filesystem::path processRoot = "/proc";  // to name the program that holds a port
  };

  SystemPorts() = default;
  explicit SystemPorts(Places places) : places_(std::move(places)) {}
  ~SystemPorts() override { Release(); }
  SystemPorts(const SystemPorts&) = delete;
  SystemPorts& operator=(const SystemPorts&) = delete;

  // Opens the ports at these addresses, and no others, and claims them for
  // the whole time or leaves that to Claim.
  void MakeReady(const std::vector<std::int32_t>& wanted = {kStandardPorts.begin(), kStandardPorts.end()},
                 Holding holding = Holding::WholeTime);
  // Opens the one port a command resolved from its name, claimed for the
  // whole time.
  void Open(const PortChoice& choice);
  void Release();

  PortAccess Access(std::int32_t port) const override;
  WriteStatus WriteByte(std::int32_t port, std::uint8_t value) override;
  void Claim(std::int32_t port) override;
  void Unclaim(std::int32_t port) override;

 private:
  struct Slot {
    std::int32_t address;
    std::unique_ptr<PortChannel> channel;
    std::filesystem::path device;  // its device file, where it has one
    std::string reason;            // why there is no channel, or why it is not taken
    bool taken = false;
  };
  void OpenListed(std::int32_t address, const ParportListing& listing);
  void OpenSlot(std::int32_t address, const std::optional<ParportDevice>& device);
  Slot* Find(std::int32_t port);
  const Slot* Find(std::int32_t port) const;

  Places places_;
  Holding holding_ = Holding::WholeTime;
  std::vector<Slot> slots_;
};
