#pragma once

#include <string>

#include "programming/ProgramDevice.h"

// What a run came to on any way to the wire, as a program tells its user:
// why it was not sent whole, or why a run sent whole should be programmed
// again. Refused unless a run said otherwise.
struct RunOutcome {
  RunReport::Outcome outcome = RunReport::Outcome::Refused;
  std::string error;             // empty when sent whole
  std::string warning;           // the run's timing, where it was disturbed
  bool selectLevelSent = false;  // a select level the port owed went out before the run

  bool Sent() const { return outcome == RunReport::Outcome::Sent; }
};
