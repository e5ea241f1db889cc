#pragma once

// The ways a run reaches the wire: kWireKinds (WireKinds.h) has a row for each.
enum class WireKind { ParallelPort, UsbAdapter };
