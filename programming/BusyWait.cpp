#include "programming/BusyWait.h"

volatile std::int32_t WaitCounter = 0;

void BusyWait(std::int32_t n) {
  if (n <= 0) return;
  WaitCounter = 1;
  for (std::int32_t i = 0; i < n; ++i) WaitCounter = WaitCounter + 1;
}
