#pragma once

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "port/PortWriter.h"
#include "programming/MonotonicClock.h"
#include "programming/Waiter.h"
#include "usb_adapter/MpsseCommands.h"

// A run turned into one MPSSE command stream instead of being sent: each
// write a high-byte set, each wait the TCK cycles that bring the chip to the
// run's schedule (iterations × picoseconds an iteration, to the nearest
// cycle, counted from the run's start so no rounding adds up). The run
// drives it as its port, its waiter and its clock, so the write stamps are
// the chip's own times.
class MpsseStream final : public PortWriter, public Waiter, public MonotonicClock {
 public:
  // Whether the lines are read back at the end of each phase, just before
  // the next write, so a played run can be held against what it drove;
  // each reading is sent to the host at once (0x87).
  enum class Samples { None, AtEachPhaseEnd };

  explicit MpsseStream(std::int64_t picosecondsPerIteration, Samples samples = Samples::None)
      : picosecondsPerIteration_(picosecondsPerIteration), samples_(samples) {}

  PortAccess Access(std::int32_t) const override { return PortAccess::Ready(); }
  [[nodiscard]] WriteStatus WriteByte(std::int32_t port, std::uint8_t value) override;
  void Wait(std::int32_t iterations) override;
  std::int64_t NowNs() override { return CyclesToNs(cycles_); }
  void SleepUntilNs(std::int64_t) override {}

  // The commands so far, without the read-back that ends a played stream.
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  // The level of each write, in order: phase i holds levels[i].
  const std::vector<std::uint8_t>& Levels() const { return levels_; }
  std::int64_t Cycles() const { return cycles_; }
  std::int64_t PicosecondsPerIteration() const { return picosecondsPerIteration_; }
  // The cycles the chip has run when it reaches the command at this byte
  // of the stream; past the end (the played stream's read-back), all of them.
  std::int64_t CyclesAt(std::size_t offset) const;
  // How many of the stream's writes (high-byte sets) start before this byte:
  // a chip that stops for data there holds the level of the last of them.
  std::size_t SetsBefore(std::size_t offset) const;
  // Where each read of the lines starts, in order: reading i ends phase i.
  const std::vector<std::size_t>& ReadStarts() const { return readStarts_; }

  // A chip time in nanoseconds, to the nearest: cycles × 10^9 / TCK, the
  // fraction reduced (100 / 3 at 30 MHz) so that no accepted run, however
  // long (51 minutes at --iteration-ns 100 and delay 30), overflows.
  static std::int64_t CyclesToNs(std::int64_t cycles) {
    constexpr std::int64_t kNsPerSecond = 1000000000;
    constexpr std::int64_t kShared = std::gcd(kNsPerSecond, mpsse::kTckHz);
    constexpr std::int64_t kNs = kNsPerSecond / kShared, kCycles = mpsse::kTckHz / kShared;
    return (cycles * kNs + kCycles / 2) / kCycles;
  }

 private:
  void AppendWait(std::int64_t cycles);

  std::int64_t picosecondsPerIteration_;
  Samples samples_;
  std::vector<std::uint8_t> levels_;
  std::int64_t iterations_ = 0;  // scheduled so far
  std::int64_t cycles_ = 0;      // waited so far
  std::vector<std::uint8_t> bytes_;
  // Where each command starts, with the cycles run before it.
  std::vector<std::pair<std::size_t, std::int64_t>> commandStarts_;
  std::vector<std::size_t> setStarts_;  // where each write's set starts
  std::vector<std::size_t> readStarts_;
};
