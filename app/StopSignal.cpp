/*
 * The handler stores the signal's number in one flag for the whole process, and Received reads it.
 * The constructor clears the flag and installs the handlers; the destructor puts the former ones
 * back but leaves the flag, so it can still be read afterwards. There is one slot for each former
 * handler, so two objects must not overlap.
 */
#include "app/StopSignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t received = 0;
struct sigaction previousInt {
}, previousTerm{};

// Only stores: anything more is not safe in a signal handler.
void NoteStop(int signal) { received = signal; }

}  // namespace

StopOnSignals::StopOnSignals() {
  // Cleared before the handlers go in, so an old signal does not stop a new run and a new one is
  // not wiped.
  received = 0;
  struct sigaction note {};
  note.sa_handler = NoteStop;
  sigemptyset(&note.sa_mask);
  sigaction(SIGINT, &note, &previousInt);
  sigaction(SIGTERM, &note, &previousTerm);
}

StopOnSignals::~StopOnSignals() {
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
}

int StopOnSignals::Received() { return received; }
