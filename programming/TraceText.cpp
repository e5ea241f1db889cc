#include "programming/TraceText.h"

#include <cstdio>
#include <sstream>

#include "programming/IntegerText.h"

void WriteTraceText(std::ostream& out, const Trace& trace) {
  char line[48];
  for (const TraceEvent& event : trace) {
    if (event.kind == TraceEvent::Kind::Write) {
      std::snprintf(line, sizeof line, "write 0x%x 0x%02x\n", static_cast<unsigned>(event.port),
                    static_cast<unsigned>(event.value));
    } else {
      std::snprintf(line, sizeof line, "wait %d\n", static_cast<int>(event.value));
    }
    out << line;
  }
}

TraceReading ReadTraceText(std::istream& in) {
  TraceReading reading;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string verb, first, second, extra;
    words >> verb >> first >> second >> extra;
    if (verb.empty() || verb[0] == '#') continue;
    const auto a = ParseIntegerText(first);
    const auto b = ParseIntegerText(second);
    if (verb == "write" && a && b && *a >= 0 && *a <= 0xFFFF && *b >= 0 && *b <= 0xFF && extra.empty()) {
      reading.trace.push_back(TraceEvent::Write(*a, static_cast<std::uint8_t>(*b)));
    } else if (verb == "wait" && a && second.empty()) {
      reading.trace.push_back(TraceEvent::Wait(*a));
    } else {
      reading.error =
          "line " + std::to_string(number) + ": expected 'write PORT LEVEL' or 'wait N', found '" + line + "'";
      return reading;
    }
  }
  reading.ok = true;
  return reading;
}
