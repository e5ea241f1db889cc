#include "sender/RunWatch.h"

#include "process/StopSignal.h"

RunWatch::RunWatch(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::ostream* progress) {
  if (progress) progress_.emplace(frame, delayFactor, *progress);
}

bool RunWatch::Continue(std::size_t pulseIndex) {
  if (StopOnSignals::Received() != 0) return false;
  if (progress_) progress_->Reached(pulseIndex);
  return true;
}
