#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "programming/Frame.h"
#include "programming/ProgramDevice.h"

// Looks in on a run from the thread that runs it without ever making it
// wait: it stores how far the run has come, and stops it when asked, both
// through atomics that another thread (the window's, a progress line's)
// reads and sets. stopAsked, where given, is asked too, between every two
// writes (a stop signal's note, which must not wait for another thread).
class RunProgress final : public RunObserver {
 public:
  RunProgress(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::function<bool()> stopAsked = {});

  bool Continue(std::size_t pulseIndex) override;

  // The pulse the run has reached; one past the last: the closing write.
  std::size_t Reached() const { return reached_.load(std::memory_order_relaxed); }
  // The share of the run's length done, from 0 to 1.
  double Share() const;
  // Whole percent of the run's length done, 0 to 100.
  int Percent() const { return static_cast<int>(Share() * 100); }
  // The run stops before its next write, leaving the lines as a stop does.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  // Whether the run must stop now: asked of it, or by a stop signal.
  bool StopAsked() const { return stop_.load(std::memory_order_relaxed) || (stopAsked_ && stopAsked_()); }

 private:
  std::vector<std::int64_t> iterationsBefore_;  // one entry a pulse, then the run's total
  std::function<bool()> stopAsked_;
  std::atomic<std::size_t> reached_{0};
  std::atomic<bool> stop_{false};
};
