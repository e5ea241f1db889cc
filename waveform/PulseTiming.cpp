#include "waveform/PulseTiming.h"

#include <fmt/format.h>
#include <algorithm>

namespace {

struct Lengths {
  std::vector<double> on, off;
};

std::string Spread(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return fmt::format("{:9.3f} {:9.3f} {:9.3f}", ms.front(), ms[ms.size() / 2], ms.back());
}

}  // namespace

std::string FormatTimingTable(const std::vector<FramePulse>& frame, const std::vector<std::int64_t>& writeStampsNs) {
  std::vector<Lengths> lengths(std::size(kPulseForms));
  for (std::size_t i = 0; i < frame.size() && 2 * i + 2 < writeStampsNs.size(); ++i) {
    Lengths& l = lengths[static_cast<std::size_t>(frame[i].shape)];
    l.on.push_back(static_cast<double>(writeStampsNs[2 * i + 1] - writeStampsNs[2 * i]) / 1e6);
    l.off.push_back(static_cast<double>(writeStampsNs[2 * i + 2] - writeStampsNs[2 * i + 1]) / 1e6);
  }

  std::string table =
      "pulse                   count   on ms:  min    median       max   off ms:  min    median       max\n";
  for (std::size_t s = 0; s < std::size(kPulseForms); ++s) {
    if (lengths[s].on.empty()) continue;
    table += fmt::format("{:<22} {:6}   {}   {}\n", kPulseForms[s].name, lengths[s].on.size(), Spread(lengths[s].on),
                         Spread(lengths[s].off));
  }
  if (writeStampsNs.size() >= 2) {
    table +=
        fmt::format("whole run: {:.1f} ms\n", static_cast<double>(writeStampsNs.back() - writeStampsNs.front()) / 1e6);
  }
  return table;
}
