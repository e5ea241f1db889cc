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
};

// A channel, or why there is none.
struct ChannelOpening {
  std::unique_ptr<PortChannel> channel;
  std::string reason;
};
