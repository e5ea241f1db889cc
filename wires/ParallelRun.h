#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "port/PortWriter.h"
#include "programming/Frame.h"
#include "programming/MonotonicClock.h"
#include "programming/RunProgress.h"
#include "programming/Waiter.h"
#include "waveform/TimingCheck.h"
#include "waveform/TraceEvent.h"
#include "wires/RunOutcome.h"

// A run on a parallel port, for both programs, step by step: clock
// pacing's real-time priority, the port opened and claimed, the select
// level where one is owed, the frame played, the port given back, and the
// run's timing held to its targets. Nothing that can block runs while the
// port is held. Each program finds the port the user
// named before it, and shows what the run says its own way.

struct ParallelPlan {
  std::int32_t address = 0;
  bool selectFirst = false;             // the select level goes out first, the port claimed for both
  std::optional<std::int64_t> clockPs;  // clock pacing's time per iteration; none: counted loops
  bool spendWaits = true;               // false: a rehearsal, whose waits are only recorded
  double tolerancePercent = kDefaultTolerancePercent;
  // How this program's user chooses clock pacing ("give --pace clock"),
  // told after a disturbed run on counted loops.
  std::string chooseClock;
};

// What the run asks of the program that runs it, on the run's thread.
class ParallelRunHost {
 public:
  virtual ~ParallelRunHost() = default;
  // Under clock pacing only, before the port is held: real-time priority
  // where the user may take it.
  virtual void TakePriority() {}
  // The port, ready to claim; null where the run goes to none (a
  // rehearsal, a simulation), its writes then only recorded.
  virtual PortWriter* OpenPort() = 0;
  // The port is held: from here a stop asks the run to stop, leaving the
  // lines as a stop does, rather than ending the program.
  virtual void Held() {}
  // The run's last write is made: the port is given back now, before
  // anything that can block (a progress line's end, an output).
  virtual void GiveBack() {}
};

// What the run came to, for the program to say.
struct ParallelEnd {
  RunOutcome outcome;
  std::optional<std::int64_t> selectStampNs;  // when the select level went out, where it did
  std::vector<std::int64_t> stampsNs;         // when each of the run's own writes' calls returned
  std::vector<std::int64_t> startsNs;         // and when each began
  std::optional<TimingCheck> check;           // a run sent whole that spent its waits
  std::string caution;                        // how the port was reached, where that cannot be checked
  std::string paceVerdict;                    // counted loops too far from the reference pace (PaceVerdict)
  // Clock pacing's deadline of the write after each wait, and each wait's
  // target length; empty under counted loops.
  std::vector<std::int64_t> deadlinesNs;
  std::vector<std::int64_t> targetsNs;
};

// record, where given, gets every write that reached the port and every
// wait, as they went.
ParallelEnd RunOnParallelPort(const std::vector<FramePulse>& frame, std::int32_t delayFactor, const ParallelPlan& plan,
                              ParallelRunHost& host, Waiter& counted, MonotonicClock& clock, RunProgress& progress,
                              Trace* record = nullptr);
