#include "process/RealTime.h"

#include <sched.h>
#include <sys/mman.h>

#include <utility>

namespace {

// Enough above ordinary real-time work, below the kernel's own threads.
constexpr int kKernelPriority = 20;

}  // namespace

SchedulingWays SystemSchedulingWays(std::function<Result<int>()> rtkit) {
  return {[](int priority) {
            const sched_param param{priority};
            return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
          },
          std::move(rtkit), [] { return mlockall(MCL_CURRENT | MCL_FUTURE) == 0; }};
}

Scheduling TakeRealTimePriority(const SchedulingWays& ways) {
  Scheduling got;
  if (ways.kernel(kKernelPriority)) {
    got.kind = Scheduling::Kind::Kernel;
    got.priority = kKernelPriority;
  } else if (const Result<int> rtkit = ways.rtkit(); rtkit.ok()) {
    got.kind = Scheduling::Kind::Rtkit;
    got.priority = rtkit.value();
  }
  got.memoryLocked = ways.lockMemory();
  return got;
}

std::string Scheduling::Describe() const {
  const std::string memory = memoryLocked ? "; memory locked" : "; memory not locked";
  switch (kind) {
    case Kind::Kernel:
      return "paced by the clock at real-time priority (SCHED_FIFO " + std::to_string(priority) + ")" + memory;
    case Kind::Rtkit:
      return "paced by the clock at real-time priority through rtkit (SCHED_RR " + std::to_string(priority) + ")" +
             memory;
    case Kind::Normal: break;
  }
  return "paced by the clock at normal priority: real-time priority needs root, CAP_SYS_NICE, an RLIMIT_RTPRIO "
         "for this user or rtkit; under load expect writes a few milliseconds late" +
         memory;
}
