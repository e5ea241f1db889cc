/*
 * Progress is measured in delay loop iterations, not in pulses, so a long pulse moves the bar by
 * its true share. The constructor adds up those iterations once; Continue then looks for a stop
 * signal and redraws when enough time has passed. The frame is held by reference and must outlive
 * the watch.
 */
#include "app/RunWatch.h"

#include <cstdio>
#include <string>

#include "app/StopSignal.h"

namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;
}  // namespace

RunWatch::RunWatch(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::ostream* progress)
    : frame_(frame), progress_(progress) {
  std::int64_t sum = 0;
  for (const FramePulse& pulse : frame) {
    iterationsBefore_.push_back(sum);
    const PulseForm form = FormOf(pulse.shape);
    // Pulses of 100, 300 and 100 iterations give the entries 0, 100, 400 and, after the loop, 500.
    sum += static_cast<std::int64_t>(delayFactor) * (form.on + form.off);
  }
  // The extra entry makes an index equal to the number of pulses valid: it stands for the closing
  // write, at 100%.
  iterationsBefore_.push_back(sum);
}

RunWatch::~RunWatch() {
  // drawn_ is set only when there is a progress stream, so the pointer is not null here. A line
  // whose part name has up to 12 characters takes 51 columns, which the 70 spaces cover.
  if (drawn_) *progress_ << "\r" << std::string(kBarWidth + 40, ' ') << "\r" << std::flush;
}

bool RunWatch::Continue(std::size_t pulseIndex) {
  if (StopOnSignals::Received() != 0) return false;
  if (progress_) {
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once; later ones wait out the interval, which keeps terminal output
    // between the writes rare.
    if (!drawn_ || now - lastDrawn_ >= kRedrawEvery) {
      lastDrawn_ = now;
      Draw(pulseIndex);
    }
  }
  return true;
}

void RunWatch::Draw(std::size_t pulseIndex) {
  drawn_ = true;
  const double share = static_cast<double>(iterationsBefore_[pulseIndex]) /
                       static_cast<double>(std::max<std::int64_t>(iterationsBefore_.back(), 1));
  // Cut down, not rounded: a share of 0.55 fills 16 of the 30 places, and the last place fills
  // only at the full total.
  const int filled = static_cast<int>(share * kBarWidth);
  const char* part = pulseIndex < frame_.size() ? frame_[pulseIndex].part : "closing";
  char line[128];
  std::snprintf(line, sizeof line, "\r[%s%s] %3d%%  %-12s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), static_cast<int>(share * 100),
                part);
  *progress_ << line << std::flush;
}
