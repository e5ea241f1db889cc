#include "waveform/TimingCheck.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "programming/ClockWaiter.h"

namespace {

// Nanoseconds per iteration that half the phases took at most.
double MedianNsPerIteration(const std::vector<FramePulse>& frame, std::int32_t delayFactor,
                            const std::vector<std::int64_t>& stampsNs, std::size_t phases) {
  std::vector<double> rates;
  for (std::size_t phase = 0; phase < phases; ++phase)
    if (const std::int64_t iterations = PhaseIterations(frame, delayFactor, phase); iterations > 0)
      rates.push_back(static_cast<double>(stampsNs[phase + 1] - stampsNs[phase]) / static_cast<double>(iterations));
  if (rates.empty()) return 0;
  std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2), rates.end());
  return rates[rates.size() / 2];
}

// How many times over its allowance a phase that lasted ns is off its
// target: past 1 it is disturbed. A strobe is judged by its stretch alone.
double ExcessAt(std::int64_t ns, std::int64_t targetNs, double tolerancePercent) {
  if (targetNs < kShortPhaseNs) return static_cast<double>(ns - targetNs) / static_cast<double>(kShortPhaseSlackNs);
  return std::abs(static_cast<double>(ns - targetNs)) / (static_cast<double>(targetNs) * tolerancePercent / 100);
}

// The most a phase may be off, over every length its bounds allow.
double Excess(const PhaseTiming& p, double tolerancePercent) {
  return std::max(ExcessAt(p.mostNs, p.targetNs, tolerancePercent), ExcessAt(p.leastNs, p.targetNs, tolerancePercent));
}

}  // namespace

std::int64_t PhaseIterations(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::size_t phase) {
  const PulseForm form = FormOf(frame[phase / 2].shape);
  return static_cast<std::int64_t>(delayFactor) * (phase % 2 == 0 ? form.on : form.off);
}

std::string PhaseLength(std::int64_t ns) {
  if (ns < kShortPhaseNs) return fmt::format("{:.1f} us", static_cast<double>(ns) / 1e3);
  return fmt::format("{:.3f} ms", static_cast<double>(ns) / 1e6);
}

std::string PhaseName(const std::vector<FramePulse>& frame, std::size_t phase) {
  const std::size_t pulse = phase / 2;
  const FramePulse& p = frame[pulse];
  int ordinal = 0, alike = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i].shape != p.shape || std::string(frame[i].part) != p.part) continue;
    ++alike;
    if (i <= pulse) ++ordinal;
  }
  std::string name = std::string(phase % 2 == 0 ? "the level of " : "the rest after ") + p.part + "'s " +
                     FormOf(p.shape).name + " pulse";
  if (alike > 1) name.append(" ").append(std::to_string(ordinal));
  return name;
}

TimingCheck CheckRunTiming(const std::vector<FramePulse>& frame, std::int32_t delayFactor,
                           const std::vector<std::int64_t>& writeStampsNs,
                           std::optional<std::int64_t> picosecondsPerIteration, double tolerancePercent,
                           const std::vector<std::int64_t>& writeStartsNs) {
  TimingCheck check;
  const std::size_t phases = std::min(2 * frame.size(), writeStampsNs.empty() ? 0 : writeStampsNs.size() - 1);
  const double nsPerIteration = picosecondsPerIteration
                                    ? static_cast<double>(*picosecondsPerIteration) / 1000
                                    : MedianNsPerIteration(frame, delayFactor, writeStampsNs, phases);
  check.nsPerIteration = nsPerIteration;
  const std::vector<std::int64_t>& starts =
      writeStartsNs.size() == writeStampsNs.size() ? writeStartsNs : writeStampsNs;
  const auto callNs = [&](std::size_t write) { return writeStampsNs[write] - starts[write]; };
  for (std::size_t phase = 0; phase < phases; ++phase) {
    const std::int64_t iterations = PhaseIterations(frame, delayFactor, phase);
    const std::int64_t target = picosecondsPerIteration
                                    ? iterations * *picosecondsPerIteration / 1000
                                    : std::llround(static_cast<double>(iterations) * nsPerIteration);
    PhaseTiming timing{phase, writeStampsNs[phase + 1] - writeStampsNs[phase], target};
    timing.leastNs = starts[phase + 1] - writeStampsNs[phase];
    timing.mostNs = writeStampsNs[phase + 1] - starts[phase];
    if (phase + 1 == 2 * frame.size()) {  // the final rest: only its shortening counts
      timing.leastNs = std::min(timing.leastNs, target);
      timing.mostNs = std::min(timing.mostNs, target);
    }
    // Past its tolerance only through a write's call at one of its ends: the
    // slower of the two may have stretched the phase on its other side.
    const bool certain = ExcessAt(timing.leastNs, target, tolerancePercent) > 1;
    if (!certain && ExcessAt(timing.mostNs, target, tolerancePercent) > 1) {
      const bool endSlower = callNs(phase + 1) >= callNs(phase);
      timing.slowWriteNs = endSlower ? callNs(phase + 1) : callNs(phase);
      if (endSlower && phase + 1 < phases) timing.orPhase = phase + 1;
      if (!endSlower && phase > 0) timing.orPhase = phase - 1;
    }
    if (Excess(timing, tolerancePercent) > 1) check.disturbed.push_back(timing);
    if (iterations > static_cast<std::int64_t>(delayFactor) * ShortestPhase() &&
        static_cast<double>(timing.realNs) < static_cast<double>(target) * (1 - tolerancePercent / 100))
      check.shortened.push_back(timing);
  }
  return check;
}

std::string DisturbedPhaseText(const std::vector<FramePulse>& frame, const TimingCheck& check,
                               double tolerancePercent) {
  if (!check.Disturbed()) return {};
  const PhaseTiming& worst = *std::max_element(check.disturbed.begin(), check.disturbed.end(),
                                               [&](const PhaseTiming& a, const PhaseTiming& b) {
                                                 return Excess(a, tolerancePercent) < Excess(b, tolerancePercent);
                                               });
  const std::string deviation = fmt::format(
      "{:+.1f} %", static_cast<double>(worst.realNs - worst.targetNs) / static_cast<double>(worst.targetNs) * 100);
  const std::string allowed = worst.targetNs < kShortPhaseNs
                                  ? "past the " + PhaseLength(kShortPhaseSlackNs) + " a short phase may be stretched"
                                  : fmt::format("past the {:g} % allowed", tolerancePercent);
  std::string others;
  if (check.disturbed.size() > 1)
    others = "; " + std::to_string(check.disturbed.size()) + " phases in all were off their length";
  // Only a slow write's call can have stretched it: how long it may have
  // lasted, and the phase the same call may have stretched instead.
  if (ExcessAt(worst.leastNs, worst.targetNs, tolerancePercent) <= 1) {
    const std::string mostDeviation = fmt::format(
        "{:+.1f} %", static_cast<double>(worst.mostNs - worst.targetNs) / static_cast<double>(worst.targetNs) * 100);
    return PhaseName(frame, worst.phase) + (worst.orPhase ? " or " + PhaseName(frame, *worst.orPhase) : "") +
           ": a write that took " + PhaseLength(worst.slowWriteNs) + " may have stretched " +
           (worst.orPhase ? "either" : "it") + "; " + PhaseName(frame, worst.phase) + " may have lasted " +
           PhaseLength(worst.mostNs) + " against " + PhaseLength(worst.targetNs) + " (" + mostDeviation + ", " +
           allowed + others + ")";
  }
  return PhaseName(frame, worst.phase) + " lasted " + PhaseLength(worst.realNs) + " against " +
         PhaseLength(worst.targetNs) + " (" + deviation + ", " + allowed + others + ")";
}

std::string PaceVerdict(double nsPerIteration) {
  if (nsPerIteration <= 0) return "this PC ran the loops in no time at all: every pulse was far too short";
  const double fast = static_cast<double>(kReferencePicosecondsPerIteration) / 1000 / nsPerIteration;
  constexpr double kMostFactor = static_cast<double>(kMaxDelayFactor) / kStartDelayFactor;
  constexpr double kLeastFactor = static_cast<double>(kMinDelayFactor) / kStartDelayFactor;
  if (fast > kMostFactor)
    return fmt::format(
        "this PC ran the loops {0:.1f} times as fast as the reference PC: every pulse was {0:.1f} times short, more "
        "than the delay factor can make up",
        fast);
  if (fast < kLeastFactor)
    return fmt::format(
        "this PC ran the loops {0:.1f} times as slow as the reference PC: every pulse was {0:.1f} times long, more "
        "than the delay factor can make up",
        1 / fast);
  return {};
}

std::string DisturbedRunMessage(const std::vector<FramePulse>& frame, const TimingCheck& check,
                                double tolerancePercent) {
  return "The run was sent whole, but its timing was disturbed: " + DisturbedPhaseText(frame, check, tolerancePercent) +
         ". The device may have misread it and should be programmed again.";
}
