#include "process/ExitStatus.h"

#include "process/StopSignal.h"

std::string StatusText(const ExitStatusRow& row) { return std::to_string(row.status) + (row.plusSignal ? "+N" : ""); }

std::string ExitStatusHelp(std::span<const ExitStatusRow> rows) {
  std::string text = "Exit status:\n";
  for (const ExitStatusRow& row : rows) {
    std::string meaning = row.meaning;
    if (row.plusSignal) {
      std::string signals;
      for (const StopSignalName& signal : kStopSignalNames)
        signals +=
            (signals.empty() ? "" : ", ") + std::string(signal.name) + " " + std::to_string(row.status + signal.number);
      meaning += " (" + signals + ")";
    }
    text += "  " + StatusText(row) + "\t" + meaning + "\n";
  }
  return text;
}
