#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "programming/Frame.h"
#include "programming/RunProgress.h"
#include "sender/ProgressLine.h"

// A real or simulated run's progress, as both programs keep it, stopped by
// a stop signal and, where asked, drawn as a line on a terminal.
class RunWatch {
 public:
  RunWatch(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::ostream* progressTo,
           std::function<bool()> inForeground);
  RunProgress& Progress() { return progress_; }
  // Where the progress line asked for cannot be drawn, the sentence that
  // refuses the run; empty otherwise.
  std::string Refusal() const;

 private:
  RunProgress progress_;
  std::optional<ProgressLine> line_;
};
