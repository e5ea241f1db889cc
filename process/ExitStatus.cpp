#include "process/ExitStatus.h"

#include "process/StopSignal.h"

std::string StatusText(const ExitStatusRow& row) { return std::to_string(row.status) + (row.plusSignal ? "+N" : ""); }

std::string ExitStatusHelp(std::span<const ExitStatusRow> rows) {
  std::string text = "Exit status:\n";
  for (const ExitStatusRow& row : rows) {
    std::string meaning = row.meaning;
    if (row.plusSignal) {
      meaning +=
          " (any signal whose default ends a program, real-time ones included, but KILL and the program's "
          "own faults";
      for (const int fault : kFaultSignals) meaning += " " + SignalName(fault);
      meaning += ", and";
      for (const int fault : kSelfFaultSignals) meaning += " " + SignalName(fault);
      meaning += " it sends itself";
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        meaning += "; " + SignalName(signal) + " " + std::to_string(row.status + signal);
      meaning += ")";
    }
    text += "  " + StatusText(row) + "\t" + meaning + "\n";
  }
  return text;
}
