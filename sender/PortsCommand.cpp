#include "sender/PortsCommand.h"

#include <algorithm>
#include <array>
#include <vector>

#include "parallel_port/WithoutAPort.h"
#include "process/ExitStatus.h"
#include "wires/WireKinds.h"

namespace {

using Row = std::array<std::string, 6>;

const Row kHeader{"PORT", "BASE", "DEVICE", "MODES", "STANDS FOR", "STATE"};

// Every kind's ports as the Port menu lists them, in the list's columns.
Row RowOf(const PortEntry& entry) {
  return {entry.listedName, entry.addresses, entry.device, entry.modes, entry.what.empty() ? "-" : entry.what,
          entry.state};
}

}  // namespace

int RunPorts(const PortSurvey& survey, const std::vector<UsbAdapter>& adapters, const std::string& format,
             std::ostream& out) {
  const std::vector<PortEntry> entries = PortEntries({survey, adapters});
  const bool anyUsable = std::any_of(entries.begin(), entries.end(), [](const PortEntry& e) { return e.usable; });
  // Nothing to program through: the way most PCs of today take.
  std::vector<std::string> notes = survey.notes;
  if (!anyUsable && adapters.empty())
    notes.push_back("No USB adapter is plugged in; " + std::string(kWithoutAPort) + ".");
  std::vector<Row> rows{kHeader};
  for (const PortEntry& entry : entries) rows.push_back(RowOf(entry));

  if (format == "tsv") {
    for (const Row& row : rows) {
      for (std::size_t column = 0; column < row.size(); ++column) out << (column ? "\t" : "") << row[column];
      out << "\n";
    }
    for (const std::string& note : notes) out << "# " << note << "\n";
  } else if (rows.size() == 1) {
    for (const std::string& note : notes) out << note << "\n";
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
      for (const std::string& note : notes) out << note << "\n";
  }
  return anyUsable ? kExitDone : kPortsNoneUsable;
}
