#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programming/ProgramDevice.h"

// A table of how long each pulse shape really lasted, on and off, from the
// monotonic-clock stamps of a run's writes (two a pulse, then the closing).
std::string FormatTimingTable(const std::vector<FramePulse>& frame, const std::vector<std::int64_t>& writeStampsNs);
