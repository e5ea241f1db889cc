#pragma once

// Turns Ctrl-C and SIGTERM into a request to stop, for as long as it lives;
// the run looks at the request between its writes.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  // The signal that asked to stop, or 0.
  static int Received();
};
