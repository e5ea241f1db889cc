#include "base/MainThreadOwned.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Set while the program starts, before main, on the thread that runs main.
const std::thread::id mainThread = std::this_thread::get_id();

}  // namespace

bool OnMainThread() { return std::this_thread::get_id() == mainThread; }

void TouchedOffMainThread() {
  std::fputs("a program-wide value was touched off the main thread\n", stderr);
  std::abort();
}
