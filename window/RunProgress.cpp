#include "window/RunProgress.h"

#include <algorithm>

RunProgress::RunProgress(const std::vector<FramePulse>& frame, std::int32_t delayFactor,
                         std::function<bool()> stopAsked)
    : iterationsBefore_(IterationsBefore(frame, delayFactor)), stopAsked_(std::move(stopAsked)) {}

bool RunProgress::Continue(std::size_t pulseIndex) {
  const std::int64_t done = iterationsBefore_[std::min(pulseIndex, iterationsBefore_.size() - 1)];
  percent_.store(static_cast<int>(done * 100 / std::max<std::int64_t>(iterationsBefore_.back(), 1)),
                 std::memory_order_relaxed);
  return !StopAsked();
}
