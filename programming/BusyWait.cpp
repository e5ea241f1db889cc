#include "programming/BusyWait.h"

volatile std::int32_t WaitCounter = 0;

// Aligned to a cache line, so the loop (a few bytes from the start) never
// straddles a line or a page wherever the linker puts it: straddling one,
// the same loop ran a third slower here, and nine times slower under an
// emulator, which translates a block that crosses a page one pass at a time.
// The iteration's length, all of the run's timing, then depends on nothing
// but the loop itself.
[[gnu::aligned(64)]] void BusyWait(std::int32_t n) {
  if (n <= 0) return;
  WaitCounter = 1;
  for (std::int32_t i = 0; i < n; ++i) WaitCounter = WaitCounter + 1;
}
