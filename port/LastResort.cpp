#include "port/LastResort.h"

#include <csignal>
#include <cstddef>

namespace {

// LPT1, LPT2 and a card or two: more are never held at once.
constexpr std::size_t kSlots = 8;

struct Held {
  LastResortWrite write;
  int handle;
};
Held held[kSlots];
volatile std::sig_atomic_t used[kSlots];

}  // namespace

void HoldForLastResort(LastResortWrite write, int handle) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (used[i]) continue;
    held[i] = {write, handle};
    used[i] = 1;
    return;
  }
}

void ReleaseFromLastResort(LastResortWrite write, int handle) {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (used[i] && held[i].write == write && held[i].handle == handle) used[i] = 0;
}

void PutHeldPortsAt(std::uint8_t level) {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (used[i]) held[i].write(held[i].handle, level);
}
