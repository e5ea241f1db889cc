#pragma once

#include <functional>
#include <string>

#include "base/Result.h"

// What a run paced by the clock got: real-time priority straight from the
// kernel, through rtkit, or none; and whether its memory is locked.
struct Scheduling {
  enum class Kind { Kernel, Rtkit, Normal } kind = Kind::Normal;
  int priority = 0;
  bool memoryLocked = false;

  // One line for the user: what the run got, and what normal priority means.
  std::string Describe() const;
};

// The ways to real-time priority, so tests can grant or refuse each.
struct SchedulingWays {
  // SCHED_FIFO with reset-on-fork for this thread, if the kernel permits it.
  std::function<bool(int priority)> kernel;
  // rtkit's MakeThreadRealtime for this thread; its granted priority.
  std::function<Result<int>()> rtkit;
  // mlockall, where permitted.
  std::function<bool()> lockMemory;
};

// The ways the system offers, with rtkit's asked through rtkit (AskRtkit
// where the program has it). Never asks for a password or changes a system
// setting.
SchedulingWays SystemSchedulingWays(std::function<Result<int>()> rtkit);

// Real-time priority where the user may have it: the kernel's, else
// rtkit's, else normal priority. Memory is locked where permitted.
Scheduling TakeRealTimePriority(const SchedulingWays& ways);
