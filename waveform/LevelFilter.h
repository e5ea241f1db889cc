#pragma once

#include <cstddef>
#include <cstdint>

#include "programming/ClockWaiter.h"
#include "programming/Frame.h"
#include "waveform/Waveform.h"

// A logic analyser sees what the lines really do: the lines of one write
// change nanoseconds apart (skew), and a contact or a long cable adds spikes
// and bounce. A level lasting no longer than the minimum width is none the
// program wrote: it is folded away, the level before it lasting until the
// next one begins. decode and the sigrok decoder apply the same rule.

// The shortest phase a run has: the shortest pulse length at the smallest
// delay factor, at the reference PC's time per loop iteration.
constexpr std::int64_t ShortestReferencePhaseNs() {
  return std::int64_t{ShortestPhase()} * kMinDelayFactor * kReferencePicosecondsPerIteration / 1000;
}

// Never wider than half that phase, and by default a tenth of the widest:
// one sample of a 1 MHz capture, far under any level a run writes.
inline constexpr std::int64_t kMaxMinLevelNs = ShortestReferencePhaseNs() / 2;
inline constexpr std::int64_t kDefaultMinLevelNs = kMaxMinLevelNs / 10;

struct FoldedWaveform {
  Waveform waveform;
  std::size_t folded = 0;       // levels of at most the minimum width taken out
  std::size_t closingSkew = 0;  // levels D0 to D2 passed through falling to the closing level
  std::size_t openingSkew = 0;  // levels D0 to D2 passed through rising to the lead-in separator
};

// The waveform without its levels of at most minLevelNs; the last level,
// whose length is unknown, always stays. A level of at most kMaxMinLevelNs
// that the lines pass through as D0 to D2 fall from the rest level, on to
// one with fewer of them high (the closing write, its lines falling one by
// one), is no write of the program's either: a run goes from rest to the
// closing level at once. So is one the lines pass through as they rise
// from D0 to D2 all low (the closing or select level) to the lead-in
// separator, D0 or D1 ahead of the others: a run's first write is the
// separator, whatever the lines held before it.
FoldedWaveform FoldShortLevels(const Waveform& waveform, std::int64_t minLevelNs);
