#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "programming/MonotonicClock.h"
#include "programming/Waiter.h"

// Each look at the clock moves it 1 us on, as spinning would; a sleep ends
// a set time after the moment asked for. Once it reaches stallAtNs, the
// host takes the CPU away for stallNs, once. onLook, when set, sees the
// time at every look (to raise a signal at a moment of a run).
class FakeClock final : public MonotonicClock {
 public:
  explicit FakeClock(std::int64_t sleepLateNs) : sleepLateNs_(sleepLateNs) {}
  std::int64_t NowNs() override {
    Advance(1000);
    if (onLook) onLook(now_);
    return now_;
  }
  void SleepUntilNs(std::int64_t deadlineNs) override {
    sleeps.push_back(deadlineNs);
    Advance(std::max<std::int64_t>(0, deadlineNs + sleepLateNs_ - now_));
  }
  // Time passing without a look, as a counted wait spends it.
  void Advance(std::int64_t ns) {
    now_ += ns;
    if (stallAtNs >= 0 && now_ >= stallAtNs) {
      now_ += stallNs;
      stallAtNs = -1;
    }
  }
  std::int64_t Peek() const { return now_; }

  std::vector<std::int64_t> sleeps;
  std::int64_t stallAtNs = -1;
  std::int64_t stallNs = 0;
  std::function<void(std::int64_t)> onLook;

 private:
  std::int64_t now_ = 0;
  std::int64_t sleepLateNs_;
};

// Counted waits on the fake clock: each iteration takes 2 ns (the
// reference PC's pace; psPerIteration another PC's), and the wait with the
// index stallAt (counted from 0) takes stallNs more, as a host that took the
// CPU away would make it.
class FakeCountedWaiter final : public Waiter {
 public:
  explicit FakeCountedWaiter(FakeClock& clock, int stallAt = -1, std::int64_t stallNs = 0,
                             std::int64_t psPerIteration = 2000)
      : clock_(clock), stallAt_(stallAt), stallNs_(stallNs), psPerIteration_(psPerIteration) {}
  void Wait(std::int32_t iterations) override {
    clock_.Advance(std::int64_t{iterations} * psPerIteration_ / 1000 + (waits_++ == stallAt_ ? stallNs_ : 0));
  }

 private:
  FakeClock& clock_;
  int stallAt_;
  std::int64_t stallNs_;
  std::int64_t psPerIteration_;
  int waits_ = 0;
};
