#pragma once

#include "base/Result.h"

// Real-time priority for the calling thread from rtkit
// (org.freedesktop.RealtimeKit1 on the system bus, which most desktops run):
// the priority granted, or why not. Sets the thread's RLIMIT_RTTIME to
// rtkit's maximum first, as rtkit requires.
Result<int> AskRtkit();
