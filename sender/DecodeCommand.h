#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// Prints the settings a trace or a VCD capture carries. kExitDone when it
// decoded, kDecodeBroken when the frame breaks, kDecodeUnreadable when the
// file cannot be read or passes the input bounds. A capture's levels of at
// most minLevelNs are folded away first (line skew, spikes, bounce).
int RunDecode(const std::string& path, std::int64_t minLevelNs, std::ostream& out, std::ostream& err);
