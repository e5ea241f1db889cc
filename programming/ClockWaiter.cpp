#include "programming/ClockWaiter.h"

#include <algorithm>

void ClockWaiter::Wait(std::int32_t iterations) {
  // The write that opens this phase has just been made.
  const std::int64_t edge = clock_.NowNs();
  if (!startNs_) startNs_ = edge;
  const std::int64_t lengthPs = iterations > 0 ? iterations * psPerIteration_ : 0;
  elapsedPs_ += lengthPs;
  const std::int64_t lengthNs = lengthPs / 1000;
  const std::int64_t shortest = lengthNs < marginNs_ ? lengthNs : lengthNs - lengthNs * kCatchUpPercent / 100;
  const std::int64_t deadline = std::max(*startNs_ + elapsedPs_ / 1000, edge + shortest);
  for (std::int64_t now = edge; deadline - marginNs_ > now && !stopRequested_(); now = clock_.NowNs())
    clock_.SleepUntilNs(std::min(deadline - marginNs_, now + kStopLookNs));
  while (!stopRequested_() && clock_.NowNs() < deadline) {
  }
  deadlinesNs_.push_back(deadline);
  targetsNs_.push_back(lengthNs);
}

void ClockWaiter::Hold(std::int32_t iterations) {
  const std::int64_t until = clock_.NowNs() + (iterations > 0 ? iterations * psPerIteration_ : 0) / 1000;
  for (std::int64_t now = clock_.NowNs(); until - marginNs_ > now; now = clock_.NowNs())
    clock_.SleepUntilNs(until - marginNs_);
  while (clock_.NowNs() < until) {
  }
}
