#pragma once

#include <cstdint>

// Shared by all waits and read by nothing: volatile so that every loop
// iteration really stores to memory and none can be dropped or merged.
extern volatile std::int32_t WaitCounter;

// Spends n loop iterations (nothing when n <= 0). All of the run's timing.
void BusyWait(std::int32_t n);
