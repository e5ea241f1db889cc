#pragma once

// A way a run reaches the wire, named by its row (WireKinds.h): every kind
// is one row, and a kind is told apart by which row it is.
struct WireKindRow;
using WireKind = const WireKindRow*;
