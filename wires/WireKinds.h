#pragma once

#include <string>
#include <vector>

#include "base/Result.h"
#include "wires/PortEntries.h"
#include "wires/PortRequest.h"

// The ways to the wire, one row each, as a programmer tool keeps one row a
// programmer: how a user names a port of the kind, whether the host or a
// chip times its waits, and how its ports are listed to choose from. The
// names, the options, the Port menu and the list walk the rows; each
// program keeps what a run does on a kind in a table of its own, keyed by
// the row. A new way to the wire is a row here (or one added with
// AddWireKind) and one in each program's table.
struct WireKindRow {
  const char* forms;    // how a user names one, as a message lists it
  const char* example;  // the name of one, as help and tests give it
  // What --port's help says of the kind: its names and what each does.
  std::string (*help)();
  // Whether a port's name is this kind's to read, by the kind's own rule;
  // the first row that takes it reads it, and a name no row takes names no
  // port.
  bool (*takes)(const std::string& text);
  // The port named, with this row as its kind.
  Result<PortRequest> (*read)(const std::string& text);
  // The host times the waits (clock or counted pacing, a simulation), where
  // a chip does not.
  bool hostTimed;
  // Every port of the kind found, to choose from, in the order listed.
  void (*list)(const FoundPorts& found, std::vector<PortEntry>& entries);
};

// The two ways built in.
extern const WireKindRow kParallelPortWire;
extern const WireKindRow kUsbAdapterWire;

// Every way to the wire, in the order names are read and ports listed: the
// two built in first, then any added.
const std::vector<WireKind>& WireKinds();
// Adds a way to the wire after the others (a test's own, say); row must
// live as long as the program, and is added before any run begins.
void AddWireKind(const WireKindRow& row);

// The port a user named, read by the first row that takes its text. A text
// that can never name a port fails: a malformed USB adapter's name
// ("usb..."), or one that is no parallel port's name either (empty, "lpt3",
// " lpt1"). A well-formed parallel port's name is kept for a run to find
// among the ports the kernel lists.
Result<PortRequest> ReadPortRequest(const std::string& text);

// --port's help: every row's, in the rows' order.
std::string PortHelp();

// Every port of every kind, as `tarvolin-send ports` shows them.
std::vector<PortEntry> PortEntries(const FoundPorts& found);
