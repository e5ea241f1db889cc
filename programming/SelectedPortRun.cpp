#include "programming/SelectedPortRun.h"

#include "port/PortSelection.h"

RunReport RunOnSelectedPort(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::int32_t portBase,
                            bool selectLevelOwed, PortWriter& port, Waiter& wait, MonotonicClock& clock,
                            RunObserver* observer) {
  const PortClaim claim(port, portBase);
  const Result<bool> owed = SendOwedSelectLevel(port, portBase, selectLevelOwed);
  if (!owed.ok()) return {RunReport::Outcome::WriteFailed, 0, WritesInRun(frame), owed.error(), {}};
  RunReport report = ProgramDevice(frame, delayFactor, portBase, port, wait, clock, observer);
  report.selectLevelSent = owed.value();
  return report;
}
