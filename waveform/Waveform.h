#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "waveform/TraceEvent.h"

// The data register over time: every level written, and when.
struct Waveform {
  struct Change {
    std::int64_t time;
    std::uint8_t level;
  };
  std::vector<Change> changes;
  bool inNanoseconds = false;  // else in busy-loop iterations
  // One time unit in femtoseconds: a nanosecond (and so an iteration, as a
  // dump shows it), or a dump's own timescale.
  std::int64_t unitFs = 1'000'000;
  // A dump's last time stamp, past its last change: how long the last level
  // was seen to last. None for a trace, whose last write stands for ever.
  std::optional<std::int64_t> endTime;

  // A span of units in nanoseconds.
  double Nanoseconds(std::int64_t units) const {
    return static_cast<double>(units) * static_cast<double>(unitFs) / 1e6;
  }
};

// Times counted in loop iterations: the waits before each write, summed.
Waveform WaveformFromTrace(const Trace& trace);

// Real times: one monotonic-clock stamp per write of the trace, in order.
Waveform WaveformFromStamps(const Trace& trace, const std::vector<std::int64_t>& writeStampsNs);

// The levels alone, in order.
std::vector<std::uint8_t> Levels(const Waveform& waveform);
