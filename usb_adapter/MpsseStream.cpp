#include "usb_adapter/MpsseStream.h"

#include <algorithm>
#include <iterator>
#include <numeric>

WriteStatus MpsseStream::WriteByte(std::int32_t, std::uint8_t value) {
  // A read takes no TCK cycle, as a set does not: the phase keeps its
  // length. Sent at once rather than when the latency timer runs out, its
  // reply says how far the chip had come as soon as the bus can.
  if (samples_ == Samples::AtEachPhaseEnd && !levels_.empty()) {
    readStarts_.push_back(bytes_.size());
    commandStarts_.emplace_back(bytes_.size(), cycles_);
    bytes_.push_back(mpsse::kReadHighByte);
    commandStarts_.emplace_back(bytes_.size(), cycles_);
    bytes_.push_back(mpsse::kSendImmediate);
  }
  levels_.push_back(value);
  setStarts_.push_back(bytes_.size());
  commandStarts_.emplace_back(bytes_.size(), cycles_);
  bytes_.insert(bytes_.end(), {mpsse::kSetHighByte, value, mpsse::kAllOutputs});
  return WriteStatus::Done();
}

void MpsseStream::Wait(std::int32_t iterations) {
  iterations_ += iterations;
  // Where the schedule stands, in whole cycles: picoseconds × TCK / 10^12,
  // the fraction reduced so a run of 30 × 10^16 picoseconds cannot overflow.
  constexpr std::int64_t kPsPerSecond = 1000000000000;
  constexpr std::int64_t kShared = std::gcd(mpsse::kTckHz, kPsPerSecond);
  constexpr std::int64_t kCyclesPer = mpsse::kTckHz / kShared, kPsPer = kPsPerSecond / kShared;
  const std::int64_t dueCycles = (iterations_ * picosecondsPerIteration_ * kCyclesPer + kPsPer / 2) / kPsPer;
  AppendWait(dueCycles - cycles_);
  cycles_ = std::max(cycles_, dueCycles);
}

void MpsseStream::AppendWait(std::int64_t cycles) {
  // Eight cycles a unit, up to 65536 units a command; the rest one by one.
  constexpr std::int64_t kMostUnits = 65536;
  std::int64_t at = cycles_;
  while (cycles >= 8) {
    const std::int64_t units = std::min(cycles / 8, kMostUnits);
    const auto n = static_cast<std::uint32_t>(units - 1);
    commandStarts_.emplace_back(bytes_.size(), at);
    bytes_.insert(bytes_.end(),
                  {mpsse::kWaitByteCycles, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)});
    cycles -= units * 8;
    at += units * 8;
  }
  if (cycles > 0) {
    commandStarts_.emplace_back(bytes_.size(), at);
    bytes_.insert(bytes_.end(), {mpsse::kWaitCycles, static_cast<std::uint8_t>(cycles - 1)});
  }
}

std::int64_t MpsseStream::CyclesAt(std::size_t offset) const {
  if (offset >= bytes_.size()) return cycles_;
  const auto after = std::upper_bound(commandStarts_.begin(), commandStarts_.end(), offset,
                                      [](std::size_t at, const auto& start) { return at < start.first; });
  // Every byte belongs to a command whose start is kept, the first at 0.
  return std::prev(after)->second;
}

std::size_t MpsseStream::SetsBefore(std::size_t offset) const {
  return static_cast<std::size_t>(std::lower_bound(setStarts_.begin(), setStarts_.end(), offset) - setStarts_.begin());
}
