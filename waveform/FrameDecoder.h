#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
DecodedRun DecodeLevels(std::span<const std::uint8_t> levels);

// Where reading the levels as a frame from their start breaks: the index
// of the level found wrong, or levels.size() for a whole frame; 0 for a
// level before the lead-in that no run writes.
std::size_t FrameBreakIndex(std::span<const std::uint8_t> levels);

// Whether the levels, from a lead-in separator, hold a whole frame up to its
// final pulse with values the program sends; what follows it is not read.
bool FrameFollows(std::span<const std::uint8_t> levels);

// Where in the frame, read from its start, the levels run out ("in the
// hour field", "after the lead-in"); empty where they do not, or the frame
// breaks before.
std::string FrameEndsWhere(std::span<const std::uint8_t> levels);

// A rest inside a run, before a separator, that outlasted kNewRunRestFactor
// times the run's lead-in rest where the frame went on after it: the host
// stalled the run there.
struct StretchedRest {
  std::size_t pulse;  // the pulse it follows, the lead-in separator 0
  double timesLeadInRest;
};
// Where one run lies in a capture's levels: [begin, end), begin the level
// after the previous run, leadIn its first separator. A run is cut when a
// new one began before its closing level.
struct RunSpan {
  std::size_t begin;
  std::size_t leadIn;
  std::size_t end;
  bool cut = false;
  bool resynced = false;  // it broke, and a whole run begins where it ends
  std::vector<StretchedRest> stretched;
};

// A quiet spell before a separator may begin a new run when it outlasts the
// run's own lead-in rest, the longest rest inside a frame, by this factor:
// shorter ones are a disturbed run's rests, stretched by up to the largest
// tolerance.
inline constexpr double kNewRunRestFactor = 1 + kMaxTolerancePercent / 100;

// The runs a capture holds, in order, as a logic analyser left recording
// sees them: each ends at the closing level after its lead-in, or at the
// capture's end, or where it was cut short (by a killed program or an
// unplugged adapter) and the next began: where a separator follows a quiet
// spell (rest, closing or select level) longer than kNewRunRestFactor times
// the run's own lead-in rest, and the run's final pulse has come or a whole
// frame follows. Other such spells are the run's stretched rests. A run
// whose frame breaks ends, too, at the first separator after its lead-in
// that a whole frame follows (resynced): from where the frame broke, any;
// before, one whose rest lasts as a lead-in's does in that frame's timing. Levels after the last run without
// a lead-in are no run.
std::vector<RunSpan> SplitRuns(const Waveform& waveform);

// "the rest after time end's advance pulse 2 lasted 5.0 times the rest after
// the lead-in ...", for a run that decoded to these settings.
std::string StretchedRestText(const TProgrammingSettings& decoded, const StretchedRest& rest);

// A level whose data lines D0 to D2 the program never writes but their
// complement (a separator's, a pulse's, a final pulse's): the capture's
// lines are inverted, or wired to an active-low probe.
bool LooksInverted(std::uint8_t level);

// Where, outside every run, the lines read as their complement (D0 to D2
// each the other way) hold a lead-in separator that a whole frame follows:
// the capture's lines are inverted there. A lone level that looks inverted
// (a glitch, skew) makes no frame of its complement.
std::optional<std::size_t> InvertedFrameAt(std::span<const std::uint8_t> levels, std::span<const RunSpan> runs);
// "the capture looks inverted: ...", naming the level a frame read the
// other way begins at.
std::string InvertedText(std::uint8_t level);

// The first level in [span.begin, span.leadIn) that no quiet spell between
// runs holds (rest, closing, select): what is left of a run cut before
// this one, or a glitch no filter folded.
std::optional<std::size_t> StrayBeforeLeadIn(std::span<const std::uint8_t> levels, const RunSpan& span);

// "found a pulse on line 1 before the lead-in (change 2)", as a frame
// that breaks there is said.
std::string StrayText(std::span<const std::uint8_t> levels, const RunSpan& span, std::size_t at);

// "hour: 13", "relay: mono (1)" and so on, one line each, in the frame's
// own order; a field named in doubtful is marked so.
std::string FormatDecoded(const TProgrammingSettings& settings, std::span<const std::string> doubtful = {});
