#pragma once

#include <cstdint>

// The monotonic clock a run is paced and stamped by; tests stand in a fake.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::int64_t NowNs() = 0;
  // Sleeps until the deadline, or less when a signal arrives.
  virtual void SleepUntilNs(std::int64_t deadlineNs) = 0;
};

class SystemClock final : public MonotonicClock {
 public:
  std::int64_t NowNs() override;
  void SleepUntilNs(std::int64_t deadlineNs) override;
};
