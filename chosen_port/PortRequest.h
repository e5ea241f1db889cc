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

// A name meant for a USB adapter ("usb...") that is malformed fails; any
// other text is a parallel port's name, which a run resolves against the
// ports the kernel lists.
Result<PortRequest> ReadPortRequest(const std::string& text);
