#include "sender/RunWatch.h"

#include "process/StopSignal.h"

RunWatch::RunWatch(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::ostream* progressTo,
                   std::function<bool()> inForeground)
    : progress_(frame, delayFactor, [] { return StopOnSignals::Received() != 0; }) {
  if (progressTo) line_.emplace(frame, progress_, *progressTo, std::move(inForeground));
}

std::string RunWatch::Refusal() const {
  if (!line_ || line_->Failure().empty()) return {};
  return "The run's progress line cannot start: " + line_->Failure() + ". " + kNothingSent;
}
