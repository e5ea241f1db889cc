#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

// Waits for a forked child that exits 0 where everything it checked held.
// A child that sleeps for ever (the fault its test looks for) would hang the
// suite: after a generous bound it is killed and the test fails with hang.
inline void ExpectChildPassesWithin(pid_t child, std::chrono::seconds bound, const char* hang) {
  int status = 0;
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << hang;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
