#include "programming/MonotonicClock.h"

#include <ctime>

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

}  // namespace

std::int64_t SystemClock::NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

void SystemClock::SleepUntilNs(std::int64_t deadlineNs) {
  // An interrupted sleep returns early: the caller looks for a stop first.
  const timespec until{static_cast<time_t>(deadlineNs / kNsPerSecond), static_cast<long>(deadlineNs % kNsPerSecond)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}
