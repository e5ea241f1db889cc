#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/PortWriter.h"

// The way to one port's data register, held from make-ready to release.
class PortChannel {
 public:
  virtual ~PortChannel() = default;
  [[nodiscard]] virtual WriteStatus Put(std::uint8_t value) = 0;
  // Takes and gives back a port shared with other programs; a port that is
  // never shared is always taken.
  [[nodiscard]] virtual Result<void> Take() { return Result<void>::Done(); }
  virtual void GiveBack() {}
  // What the user should know about writes through this channel, if anything.
  virtual std::string Caution() const { return {}; }
};

// A channel, or why there is none.
using ChannelOpening = Result<std::unique_ptr<PortChannel>>;
