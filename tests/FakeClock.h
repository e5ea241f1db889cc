#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "programming/ClockWaiter.h"

// Each look at the clock moves it 1 us on, as spinning would; a sleep ends
// a set time after the moment asked for.
class FakeClock final : public MonotonicClock {
 public:
  explicit FakeClock(std::int64_t sleepLateNs) : sleepLateNs_(sleepLateNs) {}
  std::int64_t NowNs() override { return now_ += 1000; }
  void SleepUntilNs(std::int64_t deadlineNs) override {
    sleeps.push_back(deadlineNs);
    now_ = std::max(now_, deadlineNs + sleepLateNs_);
  }
  std::vector<std::int64_t> sleeps;

 private:
  std::int64_t now_ = 0;
  std::int64_t sleepLateNs_;
};
