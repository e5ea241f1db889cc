#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"
#include "programming/ProgrammingSettings.h"
#include "waveform/TimingCheck.h"
#include "waveform/Waveform.h"

struct DecodedFrame {
  TProgrammingSettings settings;  // the eleven values the frame carries; the factor is not in it
  bool closingSeen = false;       // a capture may stop at the final pulse's end
};

// The frame's values, or where it breaks.
using DecodedRun = Result<DecodedFrame>;

// Reads the settings back out of the levels a run put on the data register,
// in the order they appeared (repeats of one level count once). Only the
// order matters, never the timing. Rest, closing and select levels before
// the lead-in are passed over, and whatever follows the closing level. The
// frame is whole once the final pulse has ended; the closing level after it
// may be missing, as when an analyser stopped at the last edge.
DecodedRun DecodeLevels(const std::vector<std::uint8_t>& levels);

// Where one run lies in a capture's levels: [begin, end), begin the level
// after the previous run, leadIn its first separator. A run is cut when a
// new one began before its closing level.
struct RunSpan {
  std::size_t begin;
  std::size_t leadIn;
  std::size_t end;
  bool cut = false;
};

// A quiet spell before a separator begins a new run when it outlasts the
// run's own lead-in rest, the longest rest inside a frame, by this factor:
// a disturbed run's rests may stretch by the largest tolerance and still
// belong to it.
inline constexpr double kNewRunRestFactor = 1 + kMaxTolerancePercent / 100;

// The runs a capture holds, in order, as a logic analyser left recording
// sees them: each ends at the closing level after its lead-in, or where a
// separator follows a quiet spell (rest, closing or select level) longer
// than kNewRunRestFactor times the run's own lead-in rest (a run cut short,
// by a killed program or an unplugged adapter, and the next one), or at the
// capture's end. Levels after the last run without a lead-in are no run.
std::vector<RunSpan> SplitRuns(const Waveform& waveform);

// A level whose data lines D0 to D2 the program never writes but their
// complement (a separator's, a pulse's, a final pulse's): the capture's
// lines are inverted, or wired to an active-low probe.
bool LooksInverted(std::uint8_t level);

// "hour: 13" and so on, one line each, in the frame's own order.
std::string FormatDecoded(const TProgrammingSettings& settings);
