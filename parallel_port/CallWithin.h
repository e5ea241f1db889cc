#pragma once

#include <chrono>
#include <functional>

// Runs a system call that may sleep without end (claiming a port another
// program holds) and interrupts it after wait (a few milliseconds more at
// most; zero: at once, where it would sleep). call returns 0 or an errno
// value; EINTR then means the wait ran out. The limit holds whatever signal
// dispositions and mask the process inherited: SIGALRM is let through to
// this thread for the call alone, and its action is the process's for as
// long as the call lasts, so a SIGALRM sent from outside meanwhile is
// taken as the timer's and has no other effect. Calls on several threads
// take turns.
int CallWithin(std::chrono::milliseconds wait, const std::function<int()>& call);

// Ends every call under way at once, and makes every later one end at once,
// as if its wait had run out: for a program that is ending, whose worker
// must not sleep out a claim's wait before it can be joined.
void CutCallsShort();
