#include "programming/SelectedPortRun.h"

#include "port/PortSelection.h"

RunReport RunOnSelectedPort(const TProgrammingSettings& settings, std::int32_t portBase, PortWriter& port, Waiter& wait,
                            MonotonicClock& clock, RunObserver* observer) {
  const PortClaim claim(port, portBase);
  if (const Result<void> owed = SendOwedSelectLevel(port, portBase); !owed.ok())
    return {RunReport::Outcome::WriteFailed, 0, WritesInRun(BuildFrame(settings)), owed.error(), {}};
  return ProgramDevice(settings, portBase, port, wait, clock, observer);
}
