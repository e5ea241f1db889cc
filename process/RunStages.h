#pragma once

#include <string>

// The stages every real run of tarvolin-send on a parallel port passes, in
// order, each with what a stop signal and a fault of the program do there
// and what the exit status then says: the one list the sender keeps to, its
// tests walk and its manual page writes out. A dry or simulated run sends
// nothing: a stop during its run, or one that gives up an output, ends it
// with 128+N.
enum class RunStage { Start, Claim, Select, Run, Closing, Release, Outputs, Exit };

// What the exit status says after a stop at a stage.
enum class StopStatus {
  EndsBySignal,  // nothing was sent: the process ends as the signal's default would (128+N)
  StoppedRun,    // the lines went to rest, then to the closing level: 128+N, program again
  WholeRun,      // the run was whole: 3 where an output was given up, else the run's own 0 or 4
  Stands,        // the command has ended: its status stands
};

struct RunStageRow {
  RunStage stage;
  const char* name;
  const char* what;   // what the program does there
  const char* stop;   // what a stop signal does there
  const char* fault;  // what a fault of the program does there
  StopStatus status;
};

inline constexpr RunStageRow kRunStages[] = {
    {RunStage::Start, "start", "reads the command line and makes the outputs ready",
     "ends the program at once: nothing sent, no temporary file left", "ends the program: nothing sent",
     StopStatus::EndsBySignal},
    {RunStage::Claim, "claim", "opens and claims the port, waiting at most 2 s for another program that holds it",
     "ends the program at once: nothing sent, no temporary file left", "ends the program: nothing sent",
     StopStatus::EndsBySignal},
    {RunStage::Select, "select", "sends a port's select level 0xf8 where one is owed (LPT2)",
     "the lines go to rest, held for the frame's shortest rest, then to the closing level",
     "the lines go to rest, then to the closing level, before the program dies of it", StopStatus::StoppedRun},
    {RunStage::Run, "run", "sends the frame's pulses",
     "the lines go to rest, held for the frame's shortest rest, then to the closing level",
     "the lines go to rest, then to the closing level, before the program dies of it", StopStatus::StoppedRun},
    {RunStage::Closing, "closing", "sends the closing level 0x00 after the last pulse's rest",
     "the run is whole: the closing level goes out after the rest, held as a stop holds it",
     "the lines go to rest, then to the closing level, before the program dies of it", StopStatus::WholeRun},
    {RunStage::Release, "release", "gives the port back",
     "the run is whole: the outputs are given up, no temporary file left",
     "the program dies of it, the lines at the closing level", StopStatus::WholeRun},
    {RunStage::Outputs, "outputs",
     "writes the outputs, the timing table and its messages, waiting for room where a "
     "stream takes nothing (a pipe nobody reads, a stalled terminal)",
     "the run is whole: the outputs not yet in place are given up, a stream that takes nothing at once, no "
     "temporary file left",
     "the program dies of it, the lines at the closing level, no temporary file left", StopStatus::WholeRun},
    {RunStage::Exit, "exit", "ends with its status",
     "the status stands: the signal is held until the program has ended",
     "the program dies of it, the lines at the closing level", StopStatus::Stands},
};

// The status a stop leaves, as the help and the manual write it: "128+N".
std::string StopStatusText(StopStatus status);

// "A stop signal, stage by stage:" and one indented line a stage, its name
// and what a stop does there, for the help's footer.
std::string RunStagesHelp();
