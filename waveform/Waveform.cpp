#include "waveform/Waveform.h"

Waveform WaveformFromTrace(const Trace& trace) {
  Waveform waveform;
  std::int64_t now = 0;
  for (const TraceEvent& event : trace) {
    if (event.kind == TraceEvent::Kind::Wait) {
      if (event.value > 0) now += event.value;
    } else {
      waveform.changes.push_back({now, static_cast<std::uint8_t>(event.value)});
    }
  }
  return waveform;
}

Waveform WaveformFromStamps(const Trace& trace, const std::vector<std::int64_t>& writeStampsNs) {
  Waveform waveform;
  waveform.inNanoseconds = true;
  std::size_t write = 0;
  for (const TraceEvent& event : trace) {
    if (event.kind != TraceEvent::Kind::Write || write >= writeStampsNs.size()) continue;
    waveform.changes.push_back({writeStampsNs[write] - writeStampsNs.front(), static_cast<std::uint8_t>(event.value)});
    ++write;
  }
  return waveform;
}

std::vector<std::uint8_t> Levels(const Waveform& waveform) {
  std::vector<std::uint8_t> levels;
  for (const auto& change : waveform.changes) levels.push_back(change.level);
  return levels;
}
