#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "programming/Waiter.h"

// The monotonic clock, as the clock waiter sees it; tests stand in a fake.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::int64_t NowNs() = 0;
  virtual void SleepUntilNs(std::int64_t deadlineNs) = 0;
};

class SystemClock final : public MonotonicClock {
 public:
  std::int64_t NowNs() override;
  void SleepUntilNs(std::int64_t deadlineNs) override;
};

// Spends each wait as time rather than loop iterations: a length of n
// iterations lasts n times the reference PC's time per iteration. Every
// write is aimed at an absolute deadline, the run's start plus the sum of
// all target lengths before it, so no lateness adds up. A phase is slept
// until a margin before its deadline and spun for the rest; a phase shorter
// than the margin is spun whole from its real leading edge, so it is never
// cut short by a late start, while the long rest after it keeps its
// absolute deadline.
class ClockWaiter final : public Waiter {
 public:
  // Wider than this PC's wake-ups from a sleep are late, nearly always
  // (p99 about 0.5 ms on the 2-CPU machines here), and narrow enough to
  // spin for little CPU time (about 30 ms in a 10 s run).
  static constexpr std::int64_t kMarginNs = 1000000;

  ClockWaiter(MonotonicClock& clock, std::int64_t picosecondsPerIteration, std::int64_t marginNs = kMarginNs)
      : clock_(clock), psPerIteration_(picosecondsPerIteration), marginNs_(marginNs) {}

  void Wait(std::int32_t iterations) override;

  // The deadline of the write after each wait, in order.
  const std::vector<std::int64_t>& Deadlines() const { return deadlinesNs_; }
  // Each wait's target length.
  const std::vector<std::int64_t>& Targets() const { return targetsNs_; }

 private:
  MonotonicClock& clock_;
  std::int64_t psPerIteration_;
  std::int64_t marginNs_;
  std::optional<std::int64_t> startNs_;
  std::int64_t elapsedPs_ = 0;  // all target lengths so far, exactly
  std::vector<std::int64_t> deadlinesNs_;
  std::vector<std::int64_t> targetsNs_;
};
