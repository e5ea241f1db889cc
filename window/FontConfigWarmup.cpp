#include "window/FontConfigWarmup.h"

#include <fontconfig/fontconfig.h>

// Fontconfig's default configuration is built once, under its own atomic
// swap, so Qt's later use finds it ready or builds it safely alongside.
std::jthread StartFontConfigWarmup() {
  return std::jthread([] { FcInit(); });
}
