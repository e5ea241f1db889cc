#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <vector>

#include "programming/ProgramDevice.h"

// Looks in on a real or simulated run between its writes: stops it when a
// stop signal came, and, when asked, keeps a one-line progress bar on a
// terminal up to date a few times a second. Never inside a wait.
class RunWatch final : public RunObserver {
 public:
  RunWatch(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::ostream* progress);
  ~RunWatch() override;

  bool Continue(std::size_t pulseIndex) override;

 private:
  void Draw(std::size_t pulseIndex);

  const std::vector<FramePulse>& frame_;
  std::vector<std::int64_t> iterationsBefore_;  // one entry a pulse, then the run's total
  std::ostream* progress_;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool drawn_ = false;
};
