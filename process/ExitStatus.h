#pragma once

#include <span>
#include <string>

// Every exit status of tarvolin-send, named once; --help and the manual page
// list them from the tables below.
constexpr int kExitDone = 0;
constexpr int kExitNotSent = 1;  // the port or adapter is not accessible or a write failed
constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 3;     // shared by decode
constexpr int kExitTimingDisturbed = 4;  // sent whole, but a phase was off its length
constexpr int kExitSignalBase = 128;
constexpr int kDecodeBroken = 1;
constexpr int kDecodeUnreadable = 2;  // also decode's bad usage

struct ExitStatusRow {
  const char* status;
  const char* meaning;
};

constexpr ExitStatusRow kRunExitStatuses[] = {
    {"0", "the run was sent whole (a dry run or a simulation: done)"},
    {"1",
     "the port or adapter is not accessible or a write failed (an adapter unplugged mid-run among them): the "
     "device is not programmed"},
    {"2", "bad usage: nothing was sent"},
    {"3",
     "an output (--trace, --vcd, --plot or standard output) could not be written; after a real run the "
     "device was programmed all the same"},
    {"4",
     "sent whole, but its timing was disturbed: a phase was off its length by more than the tolerance, the "
     "device may have misread it and should be programmed again (a simulation: its timing would have been "
     "disturbed); it goes before 3"},
    {"128+N",
     "stopped by signal N (INT 130, TERM 143, HUP 129, QUIT 131): the lines were left at rest, then at "
     "0x00, and the device must be programmed again"},
};

constexpr ExitStatusRow kDecodeExitStatuses[] = {
    {"0", "decoded"},
    {"1", "a run's frame breaks, or the capture holds no run"},
    {"2", "bad usage, or the file cannot be read or is larger than the limit"},
    {"3", "standard output could not be written"},
};

constexpr ExitStatusRow kPortsExitStatuses[] = {
    {"0", "at least one port or adapter is usable"},
    {"1", "no port or adapter is usable"},
    {"2", "bad usage"},
    {"3", "standard output could not be written"},
};

// "Exit status:" and one indented line a row, for a help text.
inline std::string ExitStatusHelp(std::span<const ExitStatusRow> rows) {
  std::string text = "Exit status:\n";
  for (const ExitStatusRow& row : rows) text += "  " + std::string(row.status) + "\t" + row.meaning + "\n";
  return text;
}
