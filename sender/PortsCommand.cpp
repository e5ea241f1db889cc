#include "sender/PortsCommand.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/HexText.h"
#include "process/ExitStatus.h"

namespace {

using Row = std::array<std::string, 6>;

const Row kHeader{"PORT", "BASE", "DEVICE", "MODES", "STANDS FOR", "STATE"};

Row RowOf(const PortState& state) {
  std::string base;
  for (const std::int32_t address : state.port.addresses) {
    if (!base.empty()) base += ' ';
    base += HexAddress(address);
  }
  return {state.port.Name(),
          base.empty() ? "-" : base,
          state.port.devicePath.string(),
          state.port.modes.empty() ? "-" : state.port.modes,
          state.standsFor.empty() ? "-" : state.standsFor,
          state.state};
}

// An adapter's channel: its name for --port, its device file, the MPSSE
// where the chip has one that can carry a run, and the chip.
Row RowOf(const UsbChannelState& channel) {
  const FtdiChip& chip = channel.adapter->chip;
  return {channel.name,
          "-",
          channel.adapter->device,
          chip.CanCarryARun() ? "MPSSE" : "-",
          ChannelName(chip, channel.name.back()),
          channel.state};
}

}  // namespace

int RunPorts(const PortSurvey& survey, const std::vector<UsbAdapter>& adapters, const std::string& format,
             std::ostream& out) {
  std::vector<Row> rows{kHeader};
  for (const PortState& state : survey.ports) rows.push_back(RowOf(state));
  const std::vector<UsbChannelState> channels = DescribeAdapters(adapters);
  for (const UsbChannelState& channel : channels) rows.push_back(RowOf(channel));

  if (format == "tsv") {
    for (const Row& row : rows) {
      for (std::size_t column = 0; column < row.size(); ++column) out << (column ? "\t" : "") << row[column];
      out << "\n";
    }
    for (const std::string& note : survey.notes) out << "# " << note << "\n";
  } else if (rows.size() == 1) {
    for (const std::string& note : survey.notes) out << note << "\n";
  } else {
    std::array<std::size_t, 6> widths{};
    for (const Row& row : rows)
      for (std::size_t column = 0; column < row.size(); ++column)
        widths[column] = std::max(widths[column], row[column].size());
    for (const Row& row : rows) {
      std::string line;
      for (std::size_t column = 0; column + 1 < row.size(); ++column)
        line += row[column] + std::string(widths[column] - row[column].size() + 2, ' ');
      out << line << row.back() << "\n";
    }
    if (survey.ports.empty())
      for (const std::string& note : survey.notes) out << note << "\n";
  }
  const bool anyUsable =
      std::any_of(survey.ports.begin(), survey.ports.end(), [](const PortState& s) { return s.usable; }) ||
      std::any_of(channels.begin(), channels.end(), [](const UsbChannelState& c) { return c.usable; });
  return anyUsable ? kExitDone : kPortsNoneUsable;
}
