#pragma once

#include <ostream>

#include "process/Say.h"

// A message of tarvolin-send on err, one whole line.
template <typename... Parts>
void Say(std::ostream& err, const Parts&... parts) {
  SayAs(kSenderProgram, err, parts...);
}
