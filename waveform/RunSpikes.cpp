#include "waveform/RunSpikes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "programming/Frame.h"

std::int64_t RunFoldWidthNs(const Waveform& capture, const RunSpan& span) {
  const auto& changes = capture.changes;
  const std::size_t leadIn = span.leadIn;
  if (leadIn + 2 >= changes.size() || changes[leadIn + 1].level != kRestLevel) return 0;
  const PulseForm& form = FormOf(PulseShape::SeparatorLeadIn);
  const double strobeNs = capture.Nanoseconds(changes[leadIn + 1].time - changes[leadIn].time);
  const double restNs = capture.Nanoseconds(changes[leadIn + 2].time - changes[leadIn + 1].time);
  const double nsPerIteration = std::min(strobeNs / form.on, restNs / form.off);
  const double widthNs = std::floor(ShortestPhase() * nsPerIteration / 2);
  // A hostile dump's times may be past 64 bits of nanoseconds.
  if (!(widthNs < static_cast<double>(std::numeric_limits<std::int64_t>::max())))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(widthNs);
}

RunFolds FoldRunSpikes(const Waveform& capture, std::span<const RunSpan> runs) {
  RunFolds result;
  result.waveform.inNanoseconds = capture.inNanoseconds;
  result.waveform.unitFs = capture.unitFs;
  result.waveform.endTime = capture.endTime;
  const auto& changes = capture.changes;
  auto& kept = result.waveform.changes;
  std::size_t i = 0;
  const auto keep = [&](std::size_t at) {
    // A spike folded away leaves the level around it whole.
    if (kept.empty() || kept.back().level != changes[at].level) kept.push_back(changes[at]);
  };
  for (const RunSpan& span : runs) {
    RunFold fold{changes[span.leadIn].time, RunFoldWidthNs(capture, span), 0};
    // A level is folded on its own length; the last, never ending, stays.
    const auto folds = [&](std::size_t at) {
      return fold.widthNs > 0 && at + 1 < changes.size() &&
             capture.Nanoseconds(changes[at + 1].time - changes[at].time) <= static_cast<double>(fold.widthNs);
    };
    // Before the lead-in, a glitch between quiet levels; the lead-in's own
    // levels, which set the width, stay.
    for (; i < span.leadIn; ++i) {
      if (folds(i)) {
        ++fold.folded;
        continue;
      }
      keep(i);
    }
    for (; i < changes.size() && i < span.leadIn + 3; ++i) keep(i);
    for (; i < span.end; ++i) {
      if (folds(i)) {
        ++fold.folded;
        continue;
      }
      keep(i);
    }
    if (fold.folded > 0) result.runs.push_back(fold);
  }
  for (; i < changes.size(); ++i)
    if (kept.empty() || kept.back().level != changes[i].level) kept.push_back(changes[i]);
  return result;
}
