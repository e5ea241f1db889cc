#include "waveform/SvgPlot.h"

#include <fmt/format.h>
#include <string>

namespace {

constexpr double kLeft = 150, kRight = 60, kWidth = 1400, kTop = 80, kLane = 60, kSwing = 34;

std::string Number(double value) { return fmt::format("{:.1f}", value); }

}  // namespace

void WriteSvgPlot(std::ostream& out, const Waveform& waveform, const std::vector<FramePulse>& frame,
                  std::size_t runStart) {
  const auto& changes = waveform.changes;
  const double end = changes.empty() ? 1.0 : static_cast<double>(std::max<std::int64_t>(changes.back().time, 1));
  const double plotWidth = kWidth - kLeft - kRight;
  auto x = [&](std::int64_t t) { return kLeft + plotWidth * static_cast<double>(t) / end; };
  const double height = kTop + 3 * kLane + 50;

  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";

  // Field and group names where each begins, on three staggered rows so
  // that close neighbours do not overlap.
  const char* previous = nullptr;
  int label = 0;
  for (std::size_t i = 0; i < frame.size() && runStart + 2 * i < changes.size(); ++i) {
    if (previous && std::string(previous) == frame[i].part) continue;
    previous = frame[i].part;
    const std::string px = Number(x(changes[runStart + 2 * i].time));
    const double row = kTop - 52 + 16 * (label++ % 3);
    out << "<line x1=\"" << px << "\" y1=\"" << row + 3 << "\" x2=\"" << px << "\" y2=\"" << kTop + 3 * kLane
        << "\" stroke=\"#bbb\" stroke-dasharray=\"3,3\"/>\n";
    out << "<text x=\"" << px << "\" y=\"" << row << "\">" << frame[i].part << "</text>\n";
  }

  const std::pair<int, const char*> lanes[] = {{2, "D2 separator"}, {1, "D1 advance, count"}, {0, "D0 final"}};
  for (std::size_t lane = 0; lane < 3; ++lane) {
    const int bit = lanes[lane].first;
    const double high = kTop + kLane * static_cast<double>(lane) + 10;
    const double low = high + kSwing;
    out << "<text x=\"10\" y=\"" << Number(low - 10) << "\">" << lanes[lane].second << "</text>\n";
    out << "<polyline fill=\"none\" stroke=\"#1f4e99\" stroke-width=\"1.2\" points=\"" << Number(kLeft) << ','
        << Number(high);
    double level = high;  // the lines rest high before the first write
    for (const auto& change : changes) {
      const double next = ((change.level >> bit) & 1) ? high : low;
      const std::string px = Number(x(change.time));
      out << ' ' << px << ',' << Number(level) << ' ' << px << ',' << Number(next);
      level = next;
    }
    out << ' ' << Number(kWidth - kRight) << ',' << Number(level) << "\"/>\n";
  }

  const double axis = kTop + 3 * kLane + 15;
  const bool ns = waveform.inNanoseconds;
  const std::string total = ns ? Number(end / 1e9) + " s" : Number(end / 1e6) + " million loop iterations";
  out << "<text x=\"" << kLeft << "\" y=\"" << axis << "\">0</text>\n";
  out << "<text x=\"" << kWidth - kRight << "\" y=\"" << axis << "\" text-anchor=\"end\">" << total << "</text>\n";
  out << "</svg>\n";
}
