#pragma once

#include <span>
#include <string>

// Every exit status of tarvolin-send, named once as a constant; --help
// lists them from the tables below, whose rows take their numbers from these
// constants, and a test holds the manual page to the same tables.
constexpr int kExitDone = 0;
constexpr int kExitNotSent = 1;  // the port or adapter is not accessible or a write failed
constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 3;     // shared by decode
constexpr int kExitTimingDisturbed = 4;  // sent whole, but its timing was disturbed or cannot be proven clean
constexpr int kExitSignalBase = 128;
constexpr int kDecodeBroken = 1;
constexpr int kDecodeUnreadable = 2;  // also decode's bad usage
constexpr int kPortsNoneUsable = 1;

struct ExitStatusRow {
  int status;
  const char* meaning;
  bool plusSignal = false;  // the status is this plus the stopping signal's number
};

constexpr ExitStatusRow kRunExitStatuses[] = {
    {kExitDone, "the run was sent whole (a dry run or a simulation: done)"},
    {kExitNotSent,
     "the port or adapter is not accessible or a write failed (an adapter unplugged mid-run among them): the "
     "device is not programmed; where only the closing write failed, every pulse was sent and the device got the "
     "whole run, as the message says"},
    {kExitUsage, "bad usage, or an output that cannot be written or replaced: nothing was sent"},
    {kExitOutputFailed,
     "an output (--trace, --vcd, --plot or standard output) could not be written; after a real run the "
     "device was programmed all the same"},
    {kExitTimingDisturbed,
     "sent whole, but its timing was disturbed, or cannot be proven clean: on a parallel port a phase was off its "
     "length by more than the tolerance; on a USB adapter a piece of the stream was seen on the chip after the chip "
     "could have needed it and no reply of the chip's after it rules out a wait past the tolerance (a stall the "
     "host cannot rule out), or the whole run was off its length by more than the tolerance; the device may have "
     "misread it and should be programmed again (a simulation: its timing would have been disturbed); it goes "
     "before 3"},
    {kExitSignalBase,
     "stopped by signal N: the lines were left at rest, then at the closing level, and the device must be "
     "programmed again",
     true},
};

constexpr ExitStatusRow kDecodeExitStatuses[] = {
    {kExitDone, "decoded"},
    {kDecodeBroken,
     "a run's frame breaks, a value rests on a pulse too short to be the program's, or the capture "
     "holds no run"},
    {kDecodeUnreadable, "bad usage, or the file cannot be read or is larger than the limit"},
    {kExitOutputFailed, "standard output could not be written"},
};

constexpr ExitStatusRow kPortsExitStatuses[] = {
    {kExitDone, "at least one port or adapter is usable"},
    {kPortsNoneUsable, "no port or adapter is usable"},
    {kExitUsage, "bad usage"},
    {kExitOutputFailed, "standard output could not be written"},
};

// "4", or "128+N" for the signals' row: the status as tables show it.
std::string StatusText(const ExitStatusRow& row);

// "Exit status:" and one indented line a row, for a help text; the signals'
// row gives the stop signals' rule and the commonest with their statuses.
std::string ExitStatusHelp(std::span<const ExitStatusRow> rows);
