#pragma once

#include <string>
#include <variant>

#include "base/Result.h"
#include "chosen_port/WireKind.h"
#include "parallel_port/PortChoice.h"
#include "usb_adapter/UsbAdapters.h"

// The port a user named, read once from its text: a parallel port or a USB
// adapter's channel. A run goes by its kind; messages quote the text.
struct PortRequest {
  std::string text = "lpt1";
  WireKind kind = WireKind::ParallelPort;
  std::variant<ParallelPortName, UsbAdapterChoice> port = ParallelPortName{ParallelPortName::Kind::Lpt1, "lpt1"};
};
