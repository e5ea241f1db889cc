#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "programming/MonotonicClock.h"
#include "programming/Waiter.h"

// The time of one loop iteration on the PC the device was set up with, in
// picoseconds: what clock pacing and a USB adapter's chip make of a length
// unless told another.
inline constexpr std::int64_t kReferencePicosecondsPerIteration = 2000;
// The range a user may give it in, from 0.05 to 100 ns.
inline constexpr std::int64_t kMinPicosecondsPerIteration = 50;
inline constexpr std::int64_t kMaxPicosecondsPerIteration = 100000;

// Spends each wait as time rather than loop iterations: a length of n
// iterations lasts n times the reference PC's time per iteration. Every
// write is aimed at a deadline on the run's schedule, its start plus the sum
// of all target lengths before it, so lateness does not add up. A phase is
// slept until a margin before its deadline and spun for the rest.
//
// No phase is cut short by more than kCatchUpPercent to keep the schedule: a
// phase shorter than the margin is spun whole from its real leading edge, and
// a longer one lasts at least its target less kCatchUpPercent. After a stall the run catches up
// only by that much a phase, so the stall shifts the rest of the run instead
// of squeezing the pulses after it, which a device tells apart by length.
//
// Sleeps and spins watch for a stop: a stopped wait returns at once, so the
// run can put the lines to rest without waiting out a long phase. The rest a
// stop then holds is spent whole, off the schedule.
class ClockWaiter final : public Waiter {
 public:
  // Wider than this PC's wake-ups from a sleep are late, nearly always
  // (p99 about 0.5 ms on the 2-CPU machines here), and narrow enough to
  // spin for little CPU time (about 30 ms in a 10 s run).
  static constexpr std::int64_t kMarginNs = 1000000;
  static constexpr std::int64_t kCatchUpPercent = 1;
  // The longest a sleep goes without looking for a stop, for a stop asked
  // of a thread the signal did not interrupt.
  static constexpr std::int64_t kStopLookNs = 10000000;

  using StopRequested = std::function<bool()>;

  ClockWaiter(MonotonicClock& clock, std::int64_t picosecondsPerIteration, StopRequested stopRequested,
              std::int64_t marginNs = kMarginNs)
      : clock_(clock),
        psPerIteration_(picosecondsPerIteration),
        stopRequested_(std::move(stopRequested)),
        marginNs_(marginNs) {}

  void Prepare(std::size_t waits) override {
    deadlinesNs_.reserve(deadlinesNs_.size() + waits);
    targetsNs_.reserve(targetsNs_.size() + waits);
  }
  void Wait(std::int32_t iterations) override;
  void Hold(std::int32_t iterations) override;

  // The deadline of the write after each wait, in order.
  const std::vector<std::int64_t>& Deadlines() const { return deadlinesNs_; }
  // Each wait's target length.
  const std::vector<std::int64_t>& Targets() const { return targetsNs_; }

 private:
  MonotonicClock& clock_;
  std::int64_t psPerIteration_;
  StopRequested stopRequested_;
  std::int64_t marginNs_;
  std::optional<std::int64_t> startNs_;
  std::int64_t elapsedPs_ = 0;  // all target lengths so far, exactly
  std::vector<std::int64_t> deadlinesNs_;
  std::vector<std::int64_t> targetsNs_;
};
