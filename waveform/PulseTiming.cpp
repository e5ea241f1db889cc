#include "waveform/PulseTiming.h"

#include <algorithm>
#include <cstdio>

namespace {

struct Lengths {
  std::vector<double> on, off;
};

std::string Spread(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  char text[64];
  std::snprintf(text, sizeof text, "%9.3f %9.3f %9.3f", ms.front(), ms[ms.size() / 2], ms.back());
  return text;
}

}  // namespace

std::string FormatTimingTable(const std::vector<FramePulse>& frame, const std::vector<std::int64_t>& writeStampsNs) {
  const std::pair<PulseShape, const char*> shapes[] = {{PulseShape::SeparatorLeadIn, "separator lead-in"},
                                                       {PulseShape::SeparatorField, "separator field"},
                                                       {PulseShape::SeparatorGroupEnd, "separator group end"},
                                                       {PulseShape::Advance, "advance"},
                                                       {PulseShape::Count, "count"},
                                                       {PulseShape::Final, "final"}};

  std::vector<Lengths> lengths(std::size(shapes));
  for (std::size_t i = 0; i < frame.size() && 2 * i + 2 < writeStampsNs.size(); ++i) {
    const auto shape =
        std::find_if(std::begin(shapes), std::end(shapes), [&](const auto& s) { return s.first == frame[i].shape; });
    Lengths& l = lengths[static_cast<std::size_t>(shape - std::begin(shapes))];
    l.on.push_back(static_cast<double>(writeStampsNs[2 * i + 1] - writeStampsNs[2 * i]) / 1e6);
    l.off.push_back(static_cast<double>(writeStampsNs[2 * i + 2] - writeStampsNs[2 * i + 1]) / 1e6);
  }

  std::string table =
      "pulse                   count   on ms:  min    median       max   off ms:  min    median       max\n";
  char line[160];
  for (std::size_t s = 0; s < std::size(shapes); ++s) {
    if (lengths[s].on.empty()) continue;
    std::snprintf(line, sizeof line, "%-22s %6zu   %s   %s\n", shapes[s].second, lengths[s].on.size(),
                  Spread(lengths[s].on).c_str(), Spread(lengths[s].off).c_str());
    table += line;
  }
  if (writeStampsNs.size() >= 2) {
    std::snprintf(line, sizeof line, "whole run: %.1f ms\n",
                  static_cast<double>(writeStampsNs.back() - writeStampsNs.front()) / 1e6);
    table += line;
  }
  return table;
}
