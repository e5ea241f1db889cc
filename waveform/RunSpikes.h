#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "waveform/FrameDecoder.h"
#include "waveform/Waveform.h"

// A run's own timing tells a spike from a write where the fixed width of the
// level filter cannot: no phase of a run is shorter than its strobes, and
// none is ever shortened, only stretched. The lead-in's strobe and its rest
// each bound the run's time per iteration from above; a level no longer
// than half a strobe at that bound is no write of the program's. decode
// and the sigrok decoder apply the same rule, from the level after the
// lead-in's advance pulse to the run's end, and to the quiet spell before
// the lead-in, back to the end of the run before.
struct RunFold {
  std::int64_t leadInTime;  // the run's lead-in, in the capture's units
  std::int64_t widthNs;     // the widest level folded in it
  std::size_t folded;
};

struct RunFolds {
  Waveform waveform;
  std::vector<RunFold> runs;  // those that folded a level, in order
};

// Half the shortest phase the run can hold, at the time per iteration its
// lead-in's strobe and rest bound; 0 where the capture holds no whole
// lead-in rest.
std::int64_t RunFoldWidthNs(const Waveform& capture, const RunSpan& span);

// capture without the levels each run's width folds; capture's lead-in
// levels stay where they were, so a new split finds the same runs.
RunFolds FoldRunSpikes(const Waveform& capture, std::span<const RunSpan> runs);
