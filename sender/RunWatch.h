#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "programming/ProgramDevice.h"
#include "sender/ProgressLine.h"

// Looks in on a real or simulated run between its writes: stops it when a
// stop signal came, and, when asked, keeps a progress line on a terminal up
// to date. Takes no time the run could notice: it never writes anything.
class RunWatch final : public RunObserver {
 public:
  RunWatch(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::ostream* progress);

  bool Continue(std::size_t pulseIndex) override;

 private:
  std::optional<ProgressLine> progress_;
};
