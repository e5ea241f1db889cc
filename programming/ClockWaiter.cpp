#include "programming/ClockWaiter.h"

#include <cerrno>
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
  const timespec until{static_cast<time_t>(deadlineNs / kNsPerSecond), static_cast<long>(deadlineNs % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void ClockWaiter::Wait(std::int32_t iterations) {
  // The write that opens this phase has just been made.
  const std::int64_t edge = clock_.NowNs();
  if (!startNs_) startNs_ = edge;
  const std::int64_t lengthPs = iterations > 0 ? iterations * psPerIteration_ : 0;
  elapsedPs_ += lengthPs;
  const std::int64_t lengthNs = lengthPs / 1000;
  std::int64_t deadline = *startNs_ + elapsedPs_ / 1000;
  if (lengthNs < marginNs_) {
    if (deadline < edge + lengthNs) deadline = edge + lengthNs;
  } else if (deadline - marginNs_ > edge) {
    clock_.SleepUntilNs(deadline - marginNs_);
  }
  while (clock_.NowNs() < deadline) {
  }
  deadlinesNs_.push_back(deadline);
  targetsNs_.push_back(lengthNs);
}
