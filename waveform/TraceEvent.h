#pragma once

#include <cstdint>
#include <vector>

// One action of a recorded run: a byte written to a port, or a busy wait.
struct TraceEvent {
  enum class Kind { Write, Wait };
  Kind kind;
  std::int32_t port;   // Write only
  std::int32_t value;  // the byte written, or the wait's iterations

  static TraceEvent Write(std::int32_t port, std::uint8_t value) { return {Kind::Write, port, value}; }
  static TraceEvent Wait(std::int32_t iterations) { return {Kind::Wait, 0, iterations}; }
  bool operator==(const TraceEvent&) const = default;
};

using Trace = std::vector<TraceEvent>;
