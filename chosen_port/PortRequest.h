#pragma once

#include <string>
#include <variant>

#include "base/Result.h"
#include "parallel_port/PortChoice.h"
#include "usb_adapter/UsbAdapters.h"

// The port a user named, read once from its text: a parallel port or a USB
// adapter's channel. A run goes by its kind; messages quote the text.
struct PortRequest {
  std::string text = "lpt1";
  std::variant<ParallelPortName, UsbAdapterChoice> port = ParallelPortName{ParallelPortName::Kind::Lpt1, "lpt1"};

  bool Usb() const { return std::holds_alternative<UsbAdapterChoice>(port); }
};

// A text that can never name a port fails: a malformed USB adapter's name
// ("usb..."), or one that is no parallel port's name either (empty, "lpt3",
// " lpt1"). A well-formed parallel port's name is kept for a run to find
// among the ports the kernel lists.
Result<PortRequest> ReadPortRequest(const std::string& text);
