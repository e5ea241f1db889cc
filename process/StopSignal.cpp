#include "process/StopSignal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "port/LastResort.h"
#include "programming/Frame.h"

namespace {

// Signals whose default action ignores, stops or continues the process,
// and SIGKILL, which no handler takes.
constexpr int kNotEnding[] = {SIGCHLD, SIGURG, SIGWINCH, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGKILL};

template <std::size_t N>
bool Among(const int (&signals)[N], int signal) {
  return std::find(std::begin(signals), std::end(signals), signal) != std::end(signals);
}

// Plain values and arrays, so that the handler reads them without allocating.
volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t wake = -1;
volatile std::sig_atomic_t stopping = 0;  // StopOnSignals alive
void (*volatile cleanUpHook)() = nullptr;
constexpr int kMostSignals = 65;
struct sigaction previous[kMostSignals];
bool taken[kMostSignals];
int takers = 0;       // StopSignalsTaken alive: the first takes, the last puts back
sigset_t maskBefore;  // the taking thread's signal mask before the first took them

// The program's own fault: the ports it holds go to rest, then to the
// closing level, its temporaries go, and it dies of the fault as it would
// have (a core dump kept), by what was there before.
void OnFault(int signal) {
  PutHeldPortsAt(kRestLevel);
  PutHeldPortsAt(kClosingLevel);
  if (void (*cleanUp)() = cleanUpHook) cleanUp();
  sigaction(signal, &previous[signal], nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal);
}

void OnStopSignal(int signal, siginfo_t* info, void*) {
  // abort() and its like, sent by the program to itself: a fault, never a
  // request to stop that the program's end would not wait for.
  if (Among(kSelfFaultSignals, signal) && info && info->si_pid == getpid()) OnFault(signal);
  const int saved = errno;
  if (stopping) {
    received = signal;
    if (wake >= 0) (void)!write(wake, "", 1);
    errno = saved;
    return;
  }
  if (void (*cleanUp)() = cleanUpHook) cleanUp();
  // Ends the process as the signal's default would.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal);
  errno = saved;
}

}  // namespace

const std::vector<int>& StopSignals() {
  static const std::vector<int> signals = [] {
    std::vector<int> all;
    for (int signal = 1; signal <= SIGRTMAX && signal < kMostSignals; ++signal) {
      if (Among(kNotEnding, signal) || Among(kFaultSignals, signal)) continue;
      // The C library keeps a few for itself (thread cancellation): no program sets them.
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0) all.push_back(signal);
    }
    return all;
  }();
  return signals;
}

std::string SignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    const int fromMin = signal - SIGRTMIN, toMax = SIGRTMAX - signal;
    if (fromMin == 0) return "RTMIN";
    if (toMax == 0) return "RTMAX";
    return fromMin <= toMax ? "RTMIN+" + std::to_string(fromMin) : "RTMAX-" + std::to_string(toMax);
  }
  const char* name = sigabbrev_np(signal);
  return name ? name : std::to_string(signal);
}

// Room for the last resort's few calls, and a sanitizer's report besides.
constexpr std::size_t kFaultStackBytes = std::size_t{256} * 1024;

FaultStack::FaultStack() : stack_(std::make_unique<char[]>(kFaultStackBytes)) {
  stack_t alternate{};
  alternate.ss_sp = stack_.get();
  alternate.ss_size = kFaultStackBytes;
  installed_ = sigaltstack(&alternate, &previous_) == 0;
}

FaultStack::~FaultStack() {
  // Back to what the thread had: none, or a sanitizer's own.
  if (installed_) sigaltstack(&previous_, nullptr);
}

StopSignalsTaken::StopSignalsTaken(void (*cleanUp)()) {
  if (cleanUp) cleanUpHook = cleanUp;
  if (takers++ > 0) return;
  received = 0;
  struct sigaction handler {};
  handler.sa_sigaction = OnStopSignal;
  handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&handler.sa_mask);
  sigset_t takenSet;
  sigemptyset(&takenSet);
  for (const int signal : StopSignals()) {
    sigaction(signal, nullptr, &previous[signal]);
    taken[signal] = previous[signal].sa_handler != SIG_IGN;
    if (taken[signal]) {
      sigaction(signal, &handler, nullptr);
      sigaddset(&takenSet, signal);
    }
  }
  // A stop signal a parent left blocked stops a run as any other does: a
  // run that looked stoppable and was not would be killed mid-frame at the
  // end (SIGKILL after an unheard SIGTERM). One that came meanwhile, pending,
  // is heard now, before anything is sent.
  pthread_sigmask(SIG_UNBLOCK, &takenSet, &maskBefore);
  struct sigaction lastResort {};
  lastResort.sa_handler = OnFault;
  lastResort.sa_flags = SA_ONSTACK;
  sigemptyset(&lastResort.sa_mask);
  for (const int signal : kFaultSignals) {
    sigaction(signal, &lastResort, &previous[signal]);
    taken[signal] = true;
  }
}

StopSignalsTaken::~StopSignalsTaken() {
  if (--takers > 0) return;
  // The mask first: a signal it blocks that comes meanwhile still finds the
  // handler, never the default it is about to get back.
  pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
  for (const int signal : StopSignals())
    if (taken[signal]) sigaction(signal, &previous[signal], nullptr);
  for (const int signal : kFaultSignals) sigaction(signal, &previous[signal], nullptr);
  cleanUpHook = nullptr;
}

StopOnSignals::StopOnSignals(int wakeFd) {
  // A stop asked for under an outer StopOnSignals still stands.
  if (stopping == 0) received = 0;
  if (wakeFd >= 0) wake = wakeFd;
  stopping = stopping + 1;
  if (takers == 0) own_.emplace();
}

StopOnSignals::~StopOnSignals() {
  stopping = stopping - 1;
  if (stopping == 0) wake = -1;
}

int StopOnSignals::Received() { return received; }

void HoldStopSignals() {
  sigset_t all;
  sigemptyset(&all);
  for (const int signal : StopSignals()) sigaddset(&all, signal);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }
