#include "sender/Outlet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "BoundedChild.h"

namespace {

// A terminal nobody reads (a stalled ssh session, Ctrl-S): its output
// buffer filled to the brim. Both ends stay open for as long as it lives.
struct StalledTerminal {
  StalledTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (!name) return;
    terminal = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const int filling = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (filling < 0) return;
    // The kernel moves what was written on towards the unread end for a
    // while after a write finds no room: filled again until a pause frees
    // nothing more.
    const std::string block(4096, 'x');
    for (int round = 0; round < 200; ++round) {
      std::size_t taken = 0;
      for (ssize_t written; (written = write(filling, block.data(), block.size())) > 0;)
        taken += static_cast<std::size_t>(written);
      if (taken == 0 && round > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(filling);
  }
  ~StalledTerminal() {
    if (terminal >= 0) close(terminal);
    if (master >= 0) close(master);
  }
  StalledTerminal(const StalledTerminal&) = delete;
  StalledTerminal& operator=(const StalledTerminal&) = delete;
  int master = -1;
  int terminal = -1;  // as the program was given it: blocking
};

// A write to a terminal that takes nothing never sleeps: it comes back
// after a slice, so the writer looks for a stop again. The description the
// program was given is left blocking, as the shell that shares it expects.
TEST(DescriptorOutlet, NeverSleepsInAWriteToATerminalThatTakesNothing) {
  const StalledTerminal stalled;
  if (stalled.terminal < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DescriptorOutlet outlet(stalled.terminal);
    const std::string text(100, 'y');
    const ssize_t written = outlet.Write(text.data(), text.size());
    const bool cameBack = written < 0 && errno == EINTR;
    const bool givenStaysBlocking = (fcntl(stalled.terminal, F_GETFL) & O_NONBLOCK) == 0;
    _exit(cameBack && givenStaysBlocking ? 0 : 1);
  }
  ExpectChildPassesWithin(child, std::chrono::seconds(5), "the write slept on a terminal that takes nothing");
}

}  // namespace
