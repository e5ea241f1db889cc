#pragma once

#include <string>
#include <vector>

#include "programming/Frame.h"
#include "waveform/FrameDecoder.h"
#include "waveform/TimingCheck.h"
#include "waveform/Waveform.h"

// A decoded run's phases held to the run's own timing, as a run holds its
// own: each phase's target is its iterations times the run's median time
// per iteration. A phase shorter was never written so (no phase is ever
// shortened), but made by a spike or bounce the filter let through, and
// what it carries is doubtful. One longer is a stall, or, in a field, a
// count pulse lost or two merged: that field is doubtful too.
struct DecodedTiming {
  std::vector<FramePulse> frame;  // as the decoded settings send it
  // The lengths fit no run's timing, and none was judged: the kinds of long
  // phase took times per iteration more than kRateSpread apart, as in a
  // capture whose idle stretches were squeezed (sigrok's compress option).
  bool unjudged = false;
  TimingCheck check;  // the phases off their length
  // The long phases of a field stretched past the tolerance.
  std::vector<PhaseTiming> stretched;
  // The fields a phase too short belongs to, every field where it belongs
  // to none (the lead-in, a group's end), as the frame may have shifted;
  // and those a stretched phase belongs to.
  std::vector<std::string> doubtful;
};

// Of a run's kinds of long phase (a count's, a 16 or 19 million iteration
// rest), each three or more in a frame, the times per iteration of their
// medians lie within this factor of each other in any run: a stall moves a
// few phases, not a median.
inline constexpr double kRateSpread = 2;

// capture's changes from span's lead-in to its end are the run's writes,
// decoded to settings.
DecodedTiming JudgeDecodedTiming(const TProgrammingSettings& settings, const Waveform& capture, const RunSpan& span,
                                 double tolerancePercent);

// "the hour field is doubtful: the level of hour's count pulse 2 lasted
// 1.5 us against 30.000 ms, …", naming the phase shortest against its
// target; empty where no field is doubtful.
std::string DoubtfulText(const DecodedTiming& timing);
