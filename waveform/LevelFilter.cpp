#include "waveform/LevelFilter.h"

namespace {

// Lasts at most that long, in femtoseconds; a product past 64 bits is longer.
bool AtMost(std::int64_t units, std::int64_t unitFs, std::int64_t limitNs) {
  std::int64_t fs = 0;
  return !__builtin_mul_overflow(units, unitFs, &fs) && fs <= limitNs * 1'000'000;
}

// Lines that only fall from the rest level on the way to the closing one:
// the level has some lines low, the next fewer still high.
bool FallsOnFromRest(std::uint8_t before, std::uint8_t level, std::uint8_t next) {
  return before == kRestLevel && level != kRestLevel && level != kClosingLevel && (next & ~level) == 0 && next != level;
}

// Lines that only rise from all of D0 to D2 low on the way to the lead-in
// separator: the level has some of the separator's high lines high, no
// other. Judged on D0 to D2, as the sigrok decoder sees them.
bool RisesOnToTheLeadIn(std::uint8_t before, std::uint8_t level, std::uint8_t next) {
  constexpr std::uint8_t kDriven = 0x07;
  const auto lines = [](std::uint8_t l) { return static_cast<std::uint8_t>(l & kDriven); };
  return lines(before) == 0 && lines(next) == lines(kSeparatorLevel) && lines(level) != 0 &&
         lines(level) != lines(next) && (lines(level) & ~lines(next)) == 0;
}

}  // namespace

FoldedWaveform FoldShortLevels(const Waveform& waveform, std::int64_t minLevelNs) {
  FoldedWaveform result;
  result.waveform.inNanoseconds = waveform.inNanoseconds;
  result.waveform.unitFs = waveform.unitFs;
  result.waveform.endTime = waveform.endTime;
  const auto& changes = waveform.changes;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const bool last = i + 1 == changes.size();
    if (!last && AtMost(changes[i + 1].time - changes[i].time, waveform.unitFs, minLevelNs)) {
      ++result.folded;
      continue;
    }
    // A run never writes a level between the rest and the closing level,
    // so one the lines pass through as they fall there is skew.
    if (!last && !result.waveform.changes.empty() &&
        FallsOnFromRest(result.waveform.changes.back().level, changes[i].level, changes[i + 1].level) &&
        AtMost(changes[i + 1].time - changes[i].time, waveform.unitFs, kMaxMinLevelNs)) {
      // Counted as the sigrok decoder sees it, on D0 to D2.
      if ((changes[i].level & 0x07) != 0) ++result.closingSkew;
      continue;
    }
    if (!last && !result.waveform.changes.empty() &&
        RisesOnToTheLeadIn(result.waveform.changes.back().level, changes[i].level, changes[i + 1].level) &&
        AtMost(changes[i + 1].time - changes[i].time, waveform.unitFs, kMaxMinLevelNs)) {
      ++result.openingSkew;
      continue;
    }
    // A spike folded away leaves the level around it whole.
    if (!result.waveform.changes.empty() && result.waveform.changes.back().level == changes[i].level) continue;
    result.waveform.changes.push_back(changes[i]);
  }
  return result;
}
