#pragma once

#include <csignal>

// The signals a run stops on, with the names help texts give them.
struct StopSignalName {
  int number;
  const char* name;
};
inline constexpr StopSignalName kStopSignalNames[] = {
    {SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {SIGQUIT, "QUIT"}};

// Turns every signal that would end the process during a run (Ctrl-C,
// SIGTERM, a closed terminal's SIGHUP, Ctrl-\'s SIGQUIT) into a request to
// stop, for as long as it lives; the run looks at the request between its
// writes, so it can leave the lines at rest and then at the closing level.
class StopOnSignals {
 public:
  // wakeFd, where given, gets a byte at each signal, so that an event loop
  // waiting on it hears of the request at once.
  explicit StopOnSignals(int wakeFd = -1);
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  // The signal that asked to stop, or 0.
  static int Received();
};

// A broken pipe must never kill a process that holds a port mid-run: the
// failed write is reported instead. For the rest of the process's life.
void IgnoreBrokenPipes();
