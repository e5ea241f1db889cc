#pragma once

#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "programming/Frame.h"
#include "programming/RunProgress.h"

// A one-line progress bar drawn from a thread of its own a few times a
// second, from how far the run's progress says it came. The run only stores
// that: a terminal that stops taking output (Ctrl-S, a slow console, a
// stalled ssh) holds this thread, never a data line between a write and its
// wait. It draws only while the job is in the foreground (inForeground),
// and while it lives SIGTTOU is ignored: a terminal that stops background
// jobs writing to it (stty tostop) would stop every thread, the run's too.
class ProgressLine {
 public:
  ProgressLine(const std::vector<FramePulse>& frame, const RunProgress& progress, std::ostream& out,
               std::function<bool()> inForeground);
  // Why its thread could not start (the system's thread limit, memory), or
  // empty: a run never starts with a line that cannot be drawn.
  const std::string& Failure() const { return failure_; }
  // Stops drawing and clears the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void DrawUntilDone();
  void Draw();

  const std::vector<FramePulse>& frame_;
  const RunProgress& progress_;
  std::ostream& out_;
  std::function<bool()> inForeground_;
  struct sigaction ttouBefore_ {};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::string failure_;
  std::thread drawer_;
};
