#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programming/Frame.h"

// Every run holds each of its phases (a pulse's level, or the rest after it)
// against the length it should have had: what the program says it sent must
// be what the device saw.
inline constexpr double kDefaultTolerancePercent = 10;
inline constexpr double kMinTolerancePercent = 1;
inline constexpr double kMaxTolerancePercent = 50;
// A phase shorter than this (the strobes: 1000 iterations times the delay
// factor, 40 us at the default factor and 2 ns an iteration) is judged by how far it was
// stretched, as the host's own wake-ups run tens of microseconds late.
inline constexpr std::int64_t kShortPhaseNs = 1000000;
inline constexpr std::int64_t kShortPhaseSlackNs = 100000;

struct PhaseTiming {
  std::size_t phase;    // 2 × the pulse's index, plus 1 for the rest after it
  std::int64_t realNs;  // as the stamps of the writes at its ends say
  std::int64_t targetNs;
  // Where a write's call took time, the byte reached the lines somewhere
  // within it: the least and the most the phase may have lasted.
  std::int64_t leastNs = realNs;
  std::int64_t mostNs = realNs;
  // Stretched only perhaps, by a slow write at one of its ends: the phase on
  // the write's other side, which it may have stretched instead, and how
  // long that write took. None where that side is no phase.
  std::optional<std::size_t> orPhase = std::nullopt;
  std::int64_t slowWriteNs = 0;
};

struct TimingCheck {
  std::vector<PhaseTiming> disturbed;  // in run order
  // Longer than a strobe and shorter than their targets past the tolerance,
  // however short: a run never writes a phase so (its waits only stretch),
  // a capture's spike may. A strobe's length is the host's wake-up.
  std::vector<PhaseTiming> shortened;
  // The time per loop iteration the phases were held to: clock pacing's,
  // or, under counted pacing, the run's own median.
  double nsPerIteration = 0;
  bool Disturbed() const { return !disturbed.empty(); }
};

// The loop iterations a phase (2 × the pulse's index, plus 1 for the rest
// after it) waits at a delay factor.
std::int64_t PhaseIterations(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::size_t phase);

// writeStampsNs: the run's writes on the monotonic clock, two a pulse and
// the closing one; writeStartsNs, where given, when each write's call began
// (the byte reached the lines between the two), else the stamps are exact
// (a chip's times, a capture's). With a reference time per iteration (clock
// pacing) a phase's target is its iterations times that; without one
// (counted pacing) it is its iterations times the run's own median time per
// iteration. A phase that may have left its tolerance, by its bounds, is
// disturbed. The rest after the final pulse is held only to its least: the
// device has the whole frame by then, and a longer rest only delays the
// closing level, which stands for ever after.
TimingCheck CheckRunTiming(const std::vector<FramePulse>& frame, std::int32_t delayFactor,
                           const std::vector<std::int64_t>& writeStampsNs,
                           std::optional<std::int64_t> picosecondsPerIteration, double tolerancePercent,
                           const std::vector<std::int64_t>& writeStartsNs = {});

// "1.5 us", "30.000 ms": a phase's length as the checks word it.
std::string PhaseLength(std::int64_t ns);

// A phase by its field and pulse: "the level of hour's count pulse 3" or
// "the rest after time end's advance pulse 2".
std::string PhaseName(const std::vector<FramePulse>& frame, std::size_t phase);

// The worst phase of a disturbed run by its field and pulse, with its real
// and its target length: "the level of hour's count pulse 3 lasted ...".
std::string DisturbedPhaseText(const std::vector<FramePulse>& frame, const TimingCheck& check, double tolerancePercent);

// Where counted loops ran so far from the reference PC's pace (2 ns an
// iteration, which the device was set up with at the middle delay factor,
// 20) that no delay factor from 10 to 30 could make up for it: "this PC ran
// the loops 7.6 times as fast as the reference PC: every pulse was 7.6
// times short, more than the delay factor can make up"; empty where the
// factor's range could.
std::string PaceVerdict(double nsPerIteration);

// What the user of a real run is told: the worst phase, and what to do.
std::string DisturbedRunMessage(const std::vector<FramePulse>& frame, const TimingCheck& check,
                                double tolerancePercent);
