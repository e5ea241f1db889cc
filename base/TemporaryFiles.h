#pragma once

#include <csignal>
#include <string>

// Every temporary file the command makes is removed on every way out: by
// its owner as usual, and by RemoveTemporaries when a signal ends the
// process first (a closed pipe while standard output is written, SIGTERM
// while a port is awaited).

// Holds back every signal that can be held for as long as it lives, so that
// a file and its record come and go together.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Records a temporary file, by its folder's descriptor and its name there
// (so a folder renamed meanwhile still loses it), to remove should a signal
// end the process. False when no room is left (the caller removes the file
// and refuses). Call with signals held.
bool KeepTemporary(int folder, const std::string& name);
// Forgets a temporary file removed or put in place. Call with signals held.
void DropTemporary(int folder, const std::string& name);
// Removes every temporary file recorded; safe in a signal handler, the
// stop signals' clean-up.
void RemoveTemporaries();
