#include "programming/TraceText.h"

#include <cstdio>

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
