#pragma once

#include <ostream>
#include <string>

// Prints the settings a trace or a VCD capture carries. kExitDone when it
// decoded, kDecodeBroken when the frame breaks, kDecodeUnreadable when the
// file cannot be read or passes the input bounds.
int RunDecode(const std::string& path, std::ostream& out, std::ostream& err);
