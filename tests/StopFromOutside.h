#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "process/StopSignal.h"

// Sends a stop signal as a user would, to this thread (raise) or to the
// process (kill); the signals that are the program's own fault when it
// sends them itself come from another process, as a user's do.
inline void SendStop(int signal, bool toThisThread) {
  if (std::find(std::begin(kSelfFaultSignals), std::end(kSelfFaultSignals), signal) == std::end(kSelfFaultSignals)) {
    if (toThisThread)
      std::raise(signal);
    else
      kill(getpid(), signal);
    return;
  }
  const pid_t program = getpid();
  const pid_t sender = fork();
  if (sender == 0) _exit(kill(program, signal) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(sender, &status, 0) < 0 && errno == EINTR) {
  }
}
