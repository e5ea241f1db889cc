#pragma once

#include "port/PortWriter.h"
#include "programming/MonotonicClock.h"
#include "programming/Waiter.h"
#include "window/Unit1.h"

// Shows the window on port, wait and clock and runs the message loop until the
// window closes or a stop signal (Ctrl-C, SIGTERM, or any other of
// StopSignals()) ends the program. Whatever ends it, a run under way is first stopped the safe way,
// between two writes: the lines at rest, then at the closing level. That
// holds for a display lost mid-run too, which Qt answers with exit().
// Returns the exit status: the loop's, or 128 + the signal's number.
// reach is what the window reaches beyond LPT1, LPT2 and the counted loop.
int RunWindow(PortWriter& port, Waiter& wait, MonotonicClock& clock, WindowReach reach = {});
