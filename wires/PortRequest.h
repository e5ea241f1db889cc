#pragma once

#include <any>
#include <string>

#include "wires/WireKind.h"

// The port a user named, read once from its text by its kind's row: the
// kind, and the port in the kind's own terms (a parallel port's name, an
// adapter's channel), which only the kind's own code takes out. A run goes
// by its kind; messages quote the text. One never read has no kind, and
// no run goes anywhere with it.
struct PortRequest {
  std::string text = "lpt1";
  WireKind kind = nullptr;
  std::any port;
};

// The port as kind T holds it; null where the request is another kind's.
template <typename T>
const T* PortAs(const PortRequest& request) {
  return std::any_cast<T>(&request.port);
}
