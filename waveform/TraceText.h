#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "base/Result.h"
#include "waveform/LineSource.h"
#include "waveform/TraceEvent.h"

// One action a line: "write 0x378 0xfb" or "wait 20000"; "#" starts a
// comment. Given the writes' times, each write says its own after it.
void WriteTraceText(std::ostream& out, const Trace& trace, std::span<const std::int64_t> writeTimesNs = {});

using TraceReading = Result<Trace>;

// Reads a trace within the source's bounds; an error quotes at most a short,
// escaped piece of the offending line.
TraceReading ReadTraceText(LineSource& source);
TraceReading ReadTraceText(std::istream& in);
