#include "process/RunStages.h"

std::string StopStatusText(StopStatus status) {
  switch (status) {
    case StopStatus::EndsBySignal: return "128+N";
    case StopStatus::StoppedRun: return "128+N, program again";
    case StopStatus::WholeRun: return "3 where an output was given up, else 0 or 4";
    case StopStatus::Stands: return "the status the command gave";
  }
  return "";
}

std::string RunStagesHelp() {
  std::string text = "\nA stop signal, stage by stage:\n";
  for (const RunStageRow& row : kRunStages)
    text += std::string("  ") + row.name + "\t" + row.stop + " (" + StopStatusText(row.status) + ")\n";
  return text;
}
