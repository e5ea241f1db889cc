#include "waveform/TraceText.h"

#include <fmt/format.h>
#include <sstream>

#include "base/HexText.h"
#include "base/IntegerText.h"
#include "base/Quoted.h"

void WriteTraceText(std::ostream& out, const Trace& trace, std::span<const std::int64_t> writeTimesNs) {
  std::size_t write = 0;
  for (const TraceEvent& event : trace) {
    if (event.kind == TraceEvent::Kind::Wait) {
      out << fmt::format("wait {}\n", event.value);
      continue;
    }
    out << fmt::format("write {} {}", HexAddress(event.port), HexLevel(static_cast<std::uint8_t>(event.value)));
    if (write < writeTimesNs.size()) {
      const std::int64_t ns = writeTimesNs[write];
      out << fmt::format("  # at {}.{:03} us", ns / 1000, ns % 1000);
    }
    ++write;
    out << "\n";
  }
}

TraceReading ReadTraceText(std::istream& in) {
  LineSource source(in);
  return ReadTraceText(source);
}

TraceReading ReadTraceText(LineSource& source) {
  Trace trace;
  std::string line;
  while (source.Next(line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string verb, first, second, extra;
    words >> verb >> first >> second >> extra;
    if (verb.empty()) continue;
    const auto a = ParseIntegerText(first);
    const auto b = ParseIntegerText(second);
    if (verb == "write" && a && b && *a >= 0 && *a <= 0xFFFF && *b >= 0 && *b <= 0xFF && extra.empty()) {
      trace.push_back(TraceEvent::Write(*a, static_cast<std::uint8_t>(*b)));
    } else if (verb == "wait" && a && second.empty()) {
      trace.push_back(TraceEvent::Wait(*a));
    } else {
      return TraceReading::Failure("line " + std::to_string(source.LineNumber()) +
                                   ": expected 'write PORT LEVEL' or 'wait N', found " + Quoted(line));
    }
  }
  if (!source.Error().empty()) return TraceReading::Failure(source.Error());
  return trace;
}
