#pragma once

#include <csignal>

// The signals a run stops on, with the names help texts give them: every
// catchable signal whose default is to end the process and that comes from
// outside the program (Ctrl-C, SIGTERM, a closed terminal's SIGHUP,
// Ctrl-\'s SIGQUIT, a kill -USR1, a timer's SIGALRM, a CPU or file-size
// limit), not a fault of the program's own (SIGSEGV and the like).
struct StopSignalName {
  int number;
  const char* name;
};
inline constexpr StopSignalName kStopSignalNames[] = {
    {SIGINT, "INT"},   {SIGTERM, "TERM"}, {SIGHUP, "HUP"},   {SIGQUIT, "QUIT"},     {SIGUSR1, "USR1"},
    {SIGUSR2, "USR2"}, {SIGALRM, "ALRM"}, {SIGPROF, "PROF"}, {SIGVTALRM, "VTALRM"}, {SIGXCPU, "XCPU"},
    {SIGXFSZ, "XFSZ"}, {SIGIO, "IO"},     {SIGPWR, "PWR"},
};

// Turns every stop signal into a request to stop, for as long as it lives;
// the run looks at the request between its writes, so it can leave the
// lines at rest and then at the closing level.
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
