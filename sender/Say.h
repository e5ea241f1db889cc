#pragma once

#include <ostream>
#include <string>

#include "base/Capitalized.h"
#include "process/Say.h"

// A message of tarvolin-send on err, one whole line.
template <typename... Parts>
void Say(std::ostream& err, const Parts&... parts) {
  SayAs(kSenderProgram, err, parts...);
}

// A fragment (a reason, a failure) said as a whole message: its capital, its
// full stop.
inline void SaySentence(std::ostream& err, const std::string& fragment) { Say(err, Capitalized(fragment), "."); }
