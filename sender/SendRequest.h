#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "programming/ClockWaiter.h"
#include "programming/ProgrammingSettings.h"
#include "waveform/LevelFilter.h"
#include "waveform/TimingCheck.h"
#include "wires/PortRequest.h"

struct Subcommand;

enum class RunKind { Real, Simulated, Dry };

// How waits are spent: counted busy loops, as the window does, or time on
// the clock at the reference PC's time per loop iteration.
enum class Pace { Counted, Clock };

// A file the command writes, as named on its command line ("-": standard output).
struct OutputRequest {
  const char* option;  // "--trace", "--vcd" or "--plot"
  std::string path;
};

// One command of tarvolin-send as its command line asks for it: a run, or
// decoding a file.
struct SendRequest {
  TProgrammingSettings settings;
  PortRequest port;  // --port
  RunKind kind = RunKind::Real;
  OutputRequest trace{"--trace", {}}, vcd{"--vcd", {}}, plot{"--plot", {}};
  bool timing = false;
  bool quiet = false;
  Pace pace = Pace::Counted;
  std::int64_t picosecondsPerIteration = kReferencePicosecondsPerIteration;  // --iteration-ns
  double tolerancePercent = kDefaultTolerancePercent;                        // how far a phase may be off its length
  const Subcommand* subcommand = nullptr;                                    // set: this command instead of a run
  std::string decodePath;                                                    // decode's FILE
  std::int64_t decodeMinLevelNs = kDefaultMinLevelNs;                        // decode --min-level-ns
  std::string portsFormat = "table";                                         // ports --format

  // The outputs named on the command line.
  std::vector<const OutputRequest*> Outputs() const;
  bool OutputsToStandardOutput() const;
  // Anything at all goes to standard output: an output named for it, or a
  // timing table.
  bool WritesStandardOutput() const;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --help or --version: the text to print, and nothing else to do.
struct HelpWanted : std::runtime_error {
  using std::runtime_error::runtime_error;
};
