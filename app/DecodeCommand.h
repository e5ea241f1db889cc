#pragma once

#include <ostream>
#include <string>

// Prints the settings a trace or a VCD capture carries. 0 when it decoded,
// 1 when the frame breaks, 2 when the file cannot be read.
int RunDecode(const std::string& path, std::ostream& out, std::ostream& err);
