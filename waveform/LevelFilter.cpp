#include "waveform/LevelFilter.h"

namespace {

// Lasts at most that long, in picoseconds; a product past 64 bits is longer.
bool AtMost(std::int64_t units, std::int64_t unitPs, std::int64_t limitNs) {
  std::int64_t ps = 0;
  return !__builtin_mul_overflow(units, unitPs, &ps) && ps <= limitNs * 1000;
}

}  // namespace

FoldedWaveform FoldShortLevels(const Waveform& waveform, std::int64_t minLevelNs) {
  FoldedWaveform result;
  result.waveform.inNanoseconds = waveform.inNanoseconds;
  result.waveform.unitPs = waveform.unitPs;
  const auto& changes = waveform.changes;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const bool last = i + 1 == changes.size();
    if (!last && AtMost(changes[i + 1].time - changes[i].time, waveform.unitPs, minLevelNs)) {
      ++result.folded;
      continue;
    }
    // A spike folded away leaves the level around it whole.
    if (!result.waveform.changes.empty() && result.waveform.changes.back().level == changes[i].level) continue;
    result.waveform.changes.push_back(changes[i]);
  }
  return result;
}
