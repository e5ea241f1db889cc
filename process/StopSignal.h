#pragma once

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The stop signals: every signal from 1 to SIGRTMAX whose default action
// ends the process and whose disposition a program may set, real-time ones
// included, but the faults a handler cannot return from (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL: the program's own). SIGKILL, and the signals whose
// default ignores or stops the process, are not among them.
const std::vector<int>& StopSignals();

// The faults left out of the stop signals, by number.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Stop signals that are the program's own fault when it sends them to
// itself (abort(), a failed assertion, a trap, a refused system call),
// and a stop when another process sends them.
inline constexpr int kSelfFaultSignals[] = {SIGABRT, SIGTRAP, SIGSYS};

// A signal's name as kill -l gives it, without "SIG": "INT", "RTMIN+3".
std::string SignalName(int signal);

// An alternate stack for the calling thread's signal handlers, for as long
// as it lives: a fault that comes of the thread's own stack running out
// (a runaway recursion) still finds room for the last resort. Every thread
// that writes a port holds one.
class FaultStack {
 public:
  FaultStack();
  ~FaultStack();
  FaultStack(const FaultStack&) = delete;
  FaultStack& operator=(const FaultStack&) = delete;

 private:
  std::unique_ptr<char[]> stack_;
  stack_t previous_{};
  bool installed_ = false;
};

// Takes every stop signal not ignored when it began (nohup's SIGHUP, a
// background job's SIGINT stay ignored) by one handler, unblocked on the
// taking thread, for as long as it lives (a whole command, or a window's
// session), and puts back what was there when it ends, the mask too. While a StopOnSignals lives the handler asks the
// program to stop; otherwise a signal ends the process as its default would,
// once cleanUp (async-signal-safe: removing temporary files) has run. The
// faults, a last resort, put every port held (port/LastResort.h) at rest,
// then at the closing level, run cleanUp, and end the process by the fault;
// so do the signals of kSelfFaultSignals the program sends itself. The
// thread that takes them gets a FaultStack.
class StopSignalsTaken {
 public:
  explicit StopSignalsTaken(void (*cleanUp)() = nullptr);
  ~StopSignalsTaken();
  StopSignalsTaken(const StopSignalsTaken&) = delete;
  StopSignalsTaken& operator=(const StopSignalsTaken&) = delete;

 private:
  FaultStack stack_;
};

// Turns every stop signal into a request to stop, for as long as it lives;
// the run looks at the request between its writes, so it can leave the
// lines at rest and then at the closing level. Takes the stop signals itself
// where no StopSignalsTaken lives.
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

 private:
  std::optional<StopSignalsTaken> own_;
};

// Blocks every stop signal on the calling thread, for the rest of its life
// but while a StopSignalsTaken lives (which unblocks them, and blocks them
// again as it ends): a program's last steps, once its command has ended,
// are never cut by one.
void HoldStopSignals();

// A broken pipe must never kill a process that holds a port mid-run: the
// failed write is reported instead. For the rest of the process's life.
void IgnoreBrokenPipes();
