#include "process/StopSignal.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::array kStopSignals = [] {
  std::array<int, std::size(kStopSignalNames)> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = kStopSignalNames[i].number;
  return numbers;
}();

volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t wake = -1;
std::array<struct sigaction, kStopSignals.size()> previous{};
std::array<bool, kStopSignals.size()> taken{};

// Only stores and writes: anything more is not safe in a signal handler.
void NoteStop(int signal) {
  received = signal;
  if (wake >= 0) {
    const int saved = errno;
    (void)!write(wake, "", 1);
    errno = saved;
  }
}

}  // namespace

StopOnSignals::StopOnSignals(int wakeFd) {
  received = 0;
  wake = wakeFd;
  struct sigaction note {};
  note.sa_handler = NoteStop;
  sigemptyset(&note.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    // Ignored when the process started (nohup, a background job's SIGINT): stays ignored.
    sigaction(kStopSignals[i], nullptr, &previous[i]);
    taken[i] = previous[i].sa_handler != SIG_IGN;
    if (taken[i]) sigaction(kStopSignals[i], &note, nullptr);
  }
}

StopOnSignals::~StopOnSignals() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    if (taken[i]) sigaction(kStopSignals[i], &previous[i], nullptr);
  wake = -1;
}

int StopOnSignals::Received() { return received; }

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }
