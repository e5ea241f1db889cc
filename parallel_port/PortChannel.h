#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "port/PortWriter.h"

// Why a port cannot be had, where a caller acts on the kind: a port another
// program holds (name the holder), a process without the right to port
// instructions (say nothing of them). Anything else is only told.
enum class PortFault { Other, Held, NoDirectAccess };

// A port taken, or why not.
using PortTaking = Result<void, PortFault>;

// The way to one port's data register, held from make-ready to release.
class PortChannel {
 public:
  virtual ~PortChannel() = default;
  [[nodiscard]] virtual WriteStatus Put(std::uint8_t value) = 0;
  // Takes and gives back a port shared with other programs; a port that is
  // never shared is always taken.
  [[nodiscard]] virtual PortTaking Take() { return PortTaking::Done(); }
  virtual void GiveBack() {}
  // What the user should know about writes through this channel, if anything.
  virtual std::string Caution() const { return {}; }
};

// A channel, or why there is none.
using ChannelOpening = Result<std::unique_ptr<PortChannel>, PortFault>;
