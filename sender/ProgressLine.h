#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "programming/Frame.h"

// A one-line progress bar drawn from a thread of its own a few times a
// second. The run only stores how far it got: a terminal that stops taking
// output (Ctrl-S, a slow console, a stalled ssh) holds this thread, never a
// data line between a write and its wait.
class ProgressLine {
 public:
  ProgressLine(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::ostream& out);
  // Stops drawing and clears the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The run reached this pulse (one past the last: the closing write).
  void Reached(std::size_t pulseIndex) { reached_.store(pulseIndex, std::memory_order_relaxed); }

 private:
  void DrawUntilDone();
  void Draw(std::size_t pulseIndex);

  const std::vector<FramePulse>& frame_;
  std::vector<std::int64_t> iterationsBefore_;  // one entry a pulse, then the run's total
  std::ostream& out_;
  std::atomic<std::size_t> reached_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread drawer_;
};
