#include "waveform/TimingCheck.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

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

// How many times over its allowance a phase is off: past 1 it is disturbed.
double Excess(const PhaseTiming& p, double tolerancePercent) {
  if (p.targetNs < kShortPhaseNs)
    return static_cast<double>(p.realNs - p.targetNs) / static_cast<double>(kShortPhaseSlackNs);
  return std::abs(static_cast<double>(p.realNs - p.targetNs)) /
         (static_cast<double>(p.targetNs) * tolerancePercent / 100);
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
                           std::optional<std::int64_t> picosecondsPerIteration, double tolerancePercent) {
  TimingCheck check;
  const std::size_t phases = std::min(2 * frame.size(), writeStampsNs.empty() ? 0 : writeStampsNs.size() - 1);
  const double nsPerIteration = picosecondsPerIteration
                                    ? static_cast<double>(*picosecondsPerIteration) / 1000
                                    : MedianNsPerIteration(frame, delayFactor, writeStampsNs, phases);
  for (std::size_t phase = 0; phase < phases; ++phase) {
    const std::int64_t iterations = PhaseIterations(frame, delayFactor, phase);
    const std::int64_t target = picosecondsPerIteration
                                    ? iterations * *picosecondsPerIteration / 1000
                                    : std::llround(static_cast<double>(iterations) * nsPerIteration);
    const PhaseTiming timing{phase, writeStampsNs[phase + 1] - writeStampsNs[phase], target};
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
  return PhaseName(frame, worst.phase) + " lasted " + PhaseLength(worst.realNs) + " against " +
         PhaseLength(worst.targetNs) + " (" + deviation + ", " + allowed + others + ")";
}

std::string DisturbedRunMessage(const std::vector<FramePulse>& frame, const TimingCheck& check,
                                double tolerancePercent) {
  return "The run was sent whole, but its timing was disturbed: " + DisturbedPhaseText(frame, check, tolerancePercent) +
         ". The device may have misread it and should be programmed again.";
}
