#include "chosen_port/ParallelRun.h"

#include <utility>

ParallelRun::ParallelRun(const std::vector<FramePulse>& frame, std::int32_t delayFactor,
                         std::optional<std::int64_t> clockPs, MonotonicClock& clock, Waiter& counted,
                         std::function<bool()> stopAsked)
    : frame_(frame), delayFactor_(delayFactor), clockPs_(clockPs), clock_(clock), counted_(counted) {
  if (clockPs_) clockWaiter_.emplace(clock_, *clockPs_, std::move(stopAsked));
}

Waiter& ParallelRun::Waits() { return clockWaiter_ ? static_cast<Waiter&>(*clockWaiter_) : counted_; }

RunReport ParallelRun::Play(std::int32_t address, PortWriter& port, Waiter& wait, RunObserver* observer) const {
  return ProgramDevice(frame_, delayFactor_, address, port, wait, clock_, observer);
}

TimingCheck ParallelRun::Check(const std::vector<std::int64_t>& stampsNs, double tolerancePercent) const {
  return CheckRunTiming(frame_, delayFactor_, stampsNs, clockPs_, tolerancePercent);
}

std::string ParallelRun::Warning(const TimingCheck& check, double tolerancePercent,
                                 const std::string& chooseClock) const {
  if (!check.Disturbed()) return {};
  return DisturbedRunMessage(frame_, check, tolerancePercent) +
         (clockPs_ || chooseClock.empty()
              ? ""
              : " Clock pacing does not depend on this PC's speed and load: " + chooseClock + ".");
}
