#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "base/Result.h"
#include "waveform/LineSource.h"
#include "waveform/TraceEvent.h"

// One action a line: "write 0x378 0xfb" or "wait 20000"; "#" starts a comment.
void WriteTraceText(std::ostream& out, const Trace& trace);

using TraceReading = Result<Trace>;

// Reads a trace within the source's bounds; an error quotes at most a short,
// escaped piece of the offending line.
TraceReading ReadTraceText(LineSource& source);
TraceReading ReadTraceText(std::istream& in);
