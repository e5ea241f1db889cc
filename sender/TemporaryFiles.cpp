#include "sender/TemporaryFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

#include <array>

namespace {

// The signals whose default is to end the process.
constexpr std::array kEndingSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// Three outputs at most, and room to spare.
constexpr std::size_t kSlots = 8;

// Plain arrays, so that the handler reads them without allocating.
char names[kSlots][NAME_MAX + 1];
int folders[kSlots];
volatile std::sig_atomic_t used[kSlots];
int kept = 0;
std::array<struct sigaction, kEndingSignals.size()> previous{};
std::array<bool, kEndingSignals.size()> handled{};

void RemoveAndEnd(int signal) {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (used[i]) unlinkat(folders[i], names[i], 0);
  // The disposition was reset on entry: ends the process as the signal would have.
  raise(signal);
}

void PutHandlers() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction current {};
    sigaction(kEndingSignals[i], nullptr, &current);
    handled[i] = current.sa_handler == SIG_DFL && (current.sa_flags & SA_SIGINFO) == 0;
    if (!handled[i]) continue;
    struct sigaction remove {};
    remove.sa_handler = RemoveAndEnd;
    remove.sa_flags = SA_RESETHAND;
    sigemptyset(&remove.sa_mask);
    sigaction(kEndingSignals[i], &remove, &previous[i]);
  }
}

void TakeHandlersAway() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    if (handled[i]) sigaction(kEndingSignals[i], &previous[i], nullptr);
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool KeepTemporary(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return false;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (used[i]) continue;
    std::memcpy(names[i], name.c_str(), name.size() + 1);
    folders[i] = folder;
    used[i] = 1;
    if (kept++ == 0) PutHandlers();
    return true;
  }
  return false;
}

void DropTemporary(int folder, const std::string& name) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!used[i] || folders[i] != folder || name != names[i]) continue;
    used[i] = 0;
    if (--kept == 0) TakeHandlersAway();
    return;
  }
}
