#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/Result.h"

// Whether bytes written to a port can reach it, and if not, why. Refused
// unless made ready, so an access nobody set refuses rather than sends.
struct PortAccess {
  bool accessible = false;
  std::string reason = "the port was never made ready";
  std::string caution;  // for a port that is reached but cannot be checked

  static PortAccess Ready(std::string caution = {}) {
    PortAccess access;
    access.accessible = true;
    access.reason.clear();
    access.caution = std::move(caution);
    return access;
  }
  static PortAccess Refused(std::string why) {
    PortAccess access;
    access.reason = std::move(why);
    return access;
  }
};

// The outcome of one byte written to a port.
using WriteStatus = Result<void>;

// "Write a byte to the port": the one thing the run asks of the hardware.
// Implementations differ in how the byte gets there; callers never know which.
class PortWriter {
 public:
  virtual ~PortWriter() = default;
  virtual PortAccess Access(std::int32_t port) const = 0;
  [[nodiscard]] virtual WriteStatus WriteByte(std::int32_t port, std::uint8_t value) = 0;
  // Takes the port for a series of writes, where a port is shared with
  // other programs, and gives it back. Access then tells the outcome.
  virtual void Claim(std::int32_t) {}
  virtual void Unclaim(std::int32_t) {}
};

// Holds a port claimed for as long as it lives.
class PortClaim {
 public:
  PortClaim(PortWriter& writer, std::int32_t port) : writer_(writer), port_(port) { writer_.Claim(port_); }
  ~PortClaim() { writer_.Unclaim(port_); }
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

 private:
  PortWriter& writer_;
  std::int32_t port_;
};
