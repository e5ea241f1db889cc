#include "waveform/DecodedTiming.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "base/ListText.h"

namespace {

// Whether every kind of long phase the run has three of takes about the
// same time per iteration at its median.
bool LengthsFitTheFrame(const std::vector<FramePulse>& frame, const std::vector<std::int64_t>& stampsNs) {
  std::map<std::int64_t, std::vector<std::int64_t>> byIterations;
  for (std::size_t phase = 0; phase + 1 < stampsNs.size() && phase < 2 * frame.size(); ++phase) {
    const std::int64_t iterations = PhaseIterations(frame, 1, phase);
    if (iterations > ShortestPhase()) byIterations[iterations].push_back(stampsNs[phase + 1] - stampsNs[phase]);
  }
  std::vector<double> rates;
  for (auto& [iterations, lengths] : byIterations) {
    if (lengths.size() < 3) continue;
    const auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
    std::nth_element(lengths.begin(), middle, lengths.end());
    rates.push_back(static_cast<double>(*middle) / static_cast<double>(iterations));
  }
  if (rates.empty()) return true;
  const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
  return *low > 0 && *high <= *low * kRateSpread;
}

}  // namespace

DecodedTiming JudgeDecodedTiming(const TProgrammingSettings& settings, const Waveform& capture, const RunSpan& span,
                                 double tolerancePercent) {
  DecodedTiming timing;
  timing.frame = BuildFrame(settings);
  // One stamp a level: repeats of one level are one write.
  std::vector<std::int64_t> stampsNs;
  for (std::size_t i = span.leadIn; i < span.end && i < capture.changes.size(); ++i)
    if (i == span.leadIn || capture.changes[i].level != capture.changes[i - 1].level)
      stampsNs.push_back(std::llround(capture.Nanoseconds(capture.changes[i].time)));
  timing.unjudged = !LengthsFitTheFrame(timing.frame, stampsNs);
  if (timing.unjudged) return timing;
  // The factor is no part of the frame: the median time per iteration takes it in.
  timing.check = CheckRunTiming(timing.frame, 1, stampsNs, std::nullopt, tolerancePercent);

  std::vector<std::string> fields;
  for (const FrameGroup& group : kFrameGroups)
    for (const FrameField& field : group.fields) fields.emplace_back(field.name);
  std::vector<bool> marked(fields.size(), false);
  for (const PhaseTiming& phase : timing.check.shortened) {
    const auto field = std::find(fields.begin(), fields.end(), timing.frame[phase.phase / 2].part);
    if (field == fields.end())
      std::fill(marked.begin(), marked.end(), true);
    else
      marked[static_cast<std::size_t>(field - fields.begin())] = true;
  }
  // A long phase of a field stretched past the tolerance may hide a count
  // pulse the lines never carried, or two run into one: the field alone is
  // in doubt, as a rest of the frame's marks stretched loses no value.
  for (const PhaseTiming& phase : timing.check.disturbed) {
    const auto field = std::find(fields.begin(), fields.end(), timing.frame[phase.phase / 2].part);
    if (field == fields.end() || phase.realNs <= phase.targetNs ||
        PhaseIterations(timing.frame, 1, phase.phase) <= ShortestPhase())
      continue;
    marked[static_cast<std::size_t>(field - fields.begin())] = true;
    timing.stretched.push_back(phase);
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (marked[i]) timing.doubtful.push_back(fields[i]);
  return timing;
}

std::string DoubtfulText(const DecodedTiming& timing) {
  if (timing.doubtful.empty()) return {};
  const std::string text =
      "the " + ListText(timing.doubtful) + (timing.doubtful.size() == 1 ? " field is" : " fields are") + " doubtful: ";
  const auto against = [](const PhaseTiming& phase) {
    return static_cast<double>(phase.realNs) / static_cast<double>(phase.targetNs);
  };
  const auto byRatio = [&](const PhaseTiming& a, const PhaseTiming& b) { return against(a) < against(b); };
  if (!timing.check.shortened.empty()) {
    // The one shortest against its target: the spike itself, more often than the rests it cut.
    const PhaseTiming& worst = *std::min_element(timing.check.shortened.begin(), timing.check.shortened.end(), byRatio);
    return text + PhaseName(timing.frame, worst.phase) + " lasted " + PhaseLength(worst.realNs) + " against " +
           PhaseLength(worst.targetNs) +
           ", shorter than the program ever writes it (a spike or bounce longer than the filter's width)";
  }
  const PhaseTiming& worst = *std::max_element(timing.stretched.begin(), timing.stretched.end(), byRatio);
  return text + PhaseName(timing.frame, worst.phase) + " lasted " + PhaseLength(worst.realNs) + " against " +
         PhaseLength(worst.targetNs) +
         ", longer than the tolerance allows (a count pulse the lines never carried, two run into one, or a stall)";
}
