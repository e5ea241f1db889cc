#include "port/LastResort.h"

#include <atomic>
#include <cstddef>

namespace {

// LPT1, LPT2 and a card or two: more are never held at once.
constexpr std::size_t kSlots = 8;

// A slot is taken by one thread at a time and read by a handler at any
// moment, so its state is an atomic that needs no lock.
enum SlotState : int { kFree, kFilling, kHeld };
static_assert(std::atomic<int>::is_always_lock_free);

struct Held {
  LastResortWrite write;
  int handle;
};
Held held[kSlots];
std::atomic<int> state[kSlots];

}  // namespace

void HoldForLastResort(LastResortWrite write, int handle) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (!state[i].compare_exchange_strong(free, kFilling)) continue;
    held[i] = {write, handle};
    state[i].store(kHeld);
    return;
  }
}

void ReleaseFromLastResort(LastResortWrite write, int handle) {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (state[i].load() == kHeld && held[i].write == write && held[i].handle == handle) state[i].store(kFree);
}

void PutHeldPortsAt(std::uint8_t level) {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (state[i].load() == kHeld) held[i].write(held[i].handle, level);
}
