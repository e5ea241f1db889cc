#pragma once

#include <thread>

// Reading the system's font configuration takes milliseconds, paid the first
// time any text is measured. Read on a thread of its own while the display
// connection is made, it no longer delays the window's first paint. The
// returned thread joins when it goes out of scope.
std::jthread StartFontConfigWarmup();
