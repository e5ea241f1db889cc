#pragma once

// A test program starts from the signal state a fresh login shell gives,
// whatever started it: nohup ignores SIGHUP, a shell's background job
// SIGINT and SIGQUIT, a service may block some. Tests that need another
// disposition set it themselves.
#include <csignal>

inline void StartFromDefaultSignals() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int signal = 1; signal <= SIGRTMAX; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}
