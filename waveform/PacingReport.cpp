#include "waveform/PacingReport.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

namespace {

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

PacingFigures MeasurePacing(const std::vector<std::int64_t>& stampsNs, const std::vector<std::int64_t>& deadlinesNs,
                            const std::vector<std::int64_t>& targetsNs, std::int64_t marginNs) {
  PacingFigures figures;
  std::vector<double> lateness;
  double worst = 0;
  bool anyShort = false;
  for (std::size_t phase = 0; phase < deadlinesNs.size() && phase + 1 < stampsNs.size(); ++phase) {
    lateness.push_back(static_cast<double>(stampsNs[phase + 1] - deadlinesNs[phase]) / 1000);
    const double real = static_cast<double>(stampsNs[phase + 1] - stampsNs[phase]);
    const double target = static_cast<double>(targetsNs[phase]);
    if (targetsNs[phase] >= marginNs) {
      const double deviation = (real - target) / target * 100;
      if (std::abs(deviation) > std::abs(worst)) worst = deviation;
    } else if (!anyShort || real / 1000 < figures.shortestShortUs) {
      anyShort = true;
      figures.shortestShortUs = real / 1000;
      figures.shortTargetUs = target / 1000;
    }
  }
  figures.latenessP50Us = Percentile(lateness, 0.5);
  figures.latenessP99Us = Percentile(lateness, 0.99);
  figures.latenessMaxUs = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
  figures.worstLongPhasePercent = worst;
  return figures;
}

std::string FormatPacing(const PacingFigures& f) {
  return fmt::format(
      "write lateness: p50 {:.1f} us, p99 {:.1f} us, max {:.1f} us\n"
      "long phases: worst deviation from target {:+.2f} %\n"
      "short pulses: shortest {:.1f} us (target {:.1f} us)\n",
      f.latenessP50Us, f.latenessP99Us, f.latenessMaxUs, f.worstLongPhasePercent, f.shortestShortUs, f.shortTargetUs);
}
