#pragma once

#include <cstdint>
#include <vector>

#include "programming/ProgramDevice.h"

// A run as the window makes it, off the main thread: the port claimed for
// the whole of it, then the select level the port still owes from a port
// change (owed, as the main thread read it), then the run. A select level
// that fails again stops there, reported, with nothing sent. The report says
// whether the owed level went out, for the main thread to store.
RunReport RunOnSelectedPort(const std::vector<FramePulse>& frame, std::int32_t delayFactor, std::int32_t portBase,
                            bool selectLevelOwed, PortWriter& port, Waiter& wait, MonotonicClock& clock,
                            RunObserver* observer = nullptr);
