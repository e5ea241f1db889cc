#include "programming/RunProgress.h"

#include <algorithm>

RunProgress::RunProgress(const std::vector<FramePulse>& frame, std::int32_t delayFactor,
                         std::function<bool()> stopAsked)
    : iterationsBefore_(IterationsBefore(frame, delayFactor)), stopAsked_(std::move(stopAsked)) {}

bool RunProgress::Continue(std::size_t pulseIndex) {
  reached_.store(std::min(pulseIndex, iterationsBefore_.size() - 1), std::memory_order_relaxed);
  return !StopAsked();
}

double RunProgress::Share() const {
  return static_cast<double>(iterationsBefore_[Reached()]) /
         static_cast<double>(std::max<std::int64_t>(iterationsBefore_.back(), 1));
}
