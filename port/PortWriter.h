#pragma once

#include <cstdint>
#include <string>

// Whether bytes written to a port can reach it, and if not, why. A port
// that is reached but cannot be checked carries a caution for the user.
struct PortAccess {
  bool accessible = true;
  std::string reason;
  std::string caution;
};

// The outcome of one byte written to a port.
struct WriteStatus {
  bool ok = true;
  std::string reason;

  static WriteStatus Done() { return {}; }
  static WriteStatus Failed(std::string why) { return {false, std::move(why)}; }
};

// "Write a byte to the port": the one thing the run asks of the hardware.
// Implementations differ in how the byte gets there; callers never know which.
class PortWriter {
 public:
  virtual ~PortWriter() = default;
  virtual PortAccess Access(std::int32_t port) const = 0;
  [[nodiscard]] virtual WriteStatus WriteByte(std::int32_t port, std::uint8_t value) = 0;
};
