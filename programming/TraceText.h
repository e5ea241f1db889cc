#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "port/TraceEvent.h"

// One action a line: "write 0x378 0xfb" or "wait 20000"; "#" starts a comment.
void WriteTraceText(std::ostream& out, const Trace& trace);

struct TraceReading {
  bool ok = false;
  Trace trace;
  std::string error;
};

TraceReading ReadTraceText(std::istream& in);
