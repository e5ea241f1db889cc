#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How closely a run kept to its time: each write against its deadline, each
// phase against its target length.
struct PacingFigures {
  double latenessP50Us = 0;
  double latenessP99Us = 0;
  double latenessMaxUs = 0;
  double worstLongPhasePercent = 0;  // the long phase furthest from its target, signed
  double shortestShortUs = 0;        // the shortest phase of those shorter than the margin
  double shortTargetUs = 0;          // and its target
};

// stampsNs: the run's writes on the monotonic clock; deadlinesNs and
// targetsNs: for each phase, the deadline of the write that ends it and its
// target length. Phases shorter than marginNs count as short.
PacingFigures MeasurePacing(const std::vector<std::int64_t>& stampsNs, const std::vector<std::int64_t>& deadlinesNs,
                            const std::vector<std::int64_t>& targetsNs, std::int64_t marginNs);

// "write lateness: p50 1.8 us, p99 90.2 us, max 130.5 us" and two more lines.
std::string FormatPacing(const PacingFigures& figures);
