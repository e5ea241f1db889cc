#include "base/TemporaryFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

namespace {

// Three outputs at most, and room to spare.
constexpr std::size_t kSlots = 8;

// Plain arrays, so that the handler reads them without allocating.
char names[kSlots][NAME_MAX + 1];
int folders[kSlots];
volatile std::sig_atomic_t used[kSlots];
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
    return true;
  }
  return false;
}

void DropTemporary(int folder, const std::string& name) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!used[i] || folders[i] != folder || name != names[i]) continue;
    used[i] = 0;
    return;
  }
}

void RemoveTemporaries() {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (used[i]) unlinkat(folders[i], names[i], 0);
}
