#pragma once

#include <cstdint>

#include "programming/ProgramDevice.h"

// A run as the window makes it: the port claimed for the whole of it, then
// the select level the port still owes from a port change, then the run. A
// select level that fails again stops there, reported, with nothing sent.
RunReport RunOnSelectedPort(const TProgrammingSettings& settings, std::int32_t portBase, PortWriter& port, Waiter& wait,
                            MonotonicClock& clock, RunObserver* observer = nullptr);
