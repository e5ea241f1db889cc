#pragma once

#include <ostream>

#include "port/TraceEvent.h"

// One action a line: "write 0x378 0xfb" or "wait 20000".
void WriteTraceText(std::ostream& out, const Trace& trace);
