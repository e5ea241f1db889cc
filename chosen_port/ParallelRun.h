#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/PortWriter.h"
#include "programming/ClockWaiter.h"
#include "programming/Frame.h"
#include "programming/MonotonicClock.h"
#include "programming/ProgramDevice.h"
#include "waveform/TimingCheck.h"

// A run on a parallel port, for both programs: its pacing, the frame played
// at an address, and its timing held to its targets. Each program finds,
// opens and claims the port, and says what went wrong, its own way.
class ParallelRun {
 public:
  // clockPs: clock pacing's time per iteration, its waits spent as time and
  // watching stopAsked; none: counted loops, spent by counted.
  ParallelRun(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::optional<std::int64_t> clockPs,
              MonotonicClock& clock, Waiter& counted, std::function<bool()> stopAsked);

  // Where the run's waits go.
  Waiter& Waits();
  // Clock pacing's waits, for its report; null under counted loops.
  const ClockWaiter* Clock() const { return clockWaiter_ ? &*clockWaiter_ : nullptr; }

  // Plays the frame at address, its waits through wait (Waits(), or a
  // waiter that records them on the way).
  RunReport Play(std::int32_t address, PortWriter& port, Waiter& wait, RunObserver* observer) const;

  // The run's phases, from its writes' stamps, against the clock's time per
  // iteration, else against the run's own median time per iteration.
  TimingCheck Check(const std::vector<std::int64_t>& stampsNs, double tolerancePercent) const;
  // What the user of a real run is told where Check found it disturbed;
  // after counted loops, where given, that clock pacing does not depend on
  // the PC and how to choose it ("choose it in Pacing > Clock").
  std::string Warning(const TimingCheck& check, double tolerancePercent, const std::string& chooseClock) const;

 private:
  const std::vector<FramePulse>& frame_;
  std::int32_t delayFactor_;
  std::optional<std::int64_t> clockPs_;
  MonotonicClock& clock_;
  Waiter& counted_;
  std::optional<ClockWaiter> clockWaiter_;
};
