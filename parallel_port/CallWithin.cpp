#include "parallel_port/CallWithin.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <mutex>
#include <optional>

namespace {

void IgnoreAlarm(int) {}

// How often the timer fires again once the wait has run out.
constexpr long kAgainNs = 5'000'000;

// The alarm's action is the process's: calls on two threads at once (a look
// at the ports beside a port change) take turns, or the first to end would
// put back the action the other's timer still needs.
std::mutex oneAtATime;

// The timer of the call under way, for CutCallsShort to fire now; and
// whether the calls were cut short.
std::mutex timerHeld;
std::optional<timer_t> callTimer;
bool cut = false;

// Fires at the end of wait (zero: at once), then again and again, so an
// expiry met before the call sleeps cannot leave it asleep for ever.
void Arm(timer_t timer, std::chrono::milliseconds wait) {
  itimerspec when{};
  when.it_value.tv_sec = wait.count() / 1000;
  when.it_value.tv_nsec = wait.count() > 0 ? (wait.count() % 1000) * 1000000 : 1;
  when.it_interval.tv_nsec = kAgainNs;
  timer_settime(timer, 0, &when, nullptr);
}

}  // namespace

void CutCallsShort() {
  const std::lock_guard held(timerHeld);
  cut = true;
  if (callTimer) Arm(*callTimer, std::chrono::milliseconds(0));
}

// A one-shot timer aimed at this thread interrupts the sleep; the handler is
// installed without SA_RESTART so the call returns EINTR instead of resuming.
int CallWithin(std::chrono::milliseconds wait, const std::function<int()>& call) {
  const std::lock_guard turn(oneAtATime);
  struct sigaction quiet {};
  quiet.sa_handler = IgnoreAlarm;
  sigemptyset(&quiet.sa_mask);
  struct sigaction previous {};
  sigaction(SIGALRM, &quiet, &previous);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigset_t mask;
  pthread_sigmask(SIG_UNBLOCK, &alarm, &mask);

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t timer{};
  const bool timed = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
  if (timed) {
    const std::lock_guard held(timerHeld);
    Arm(timer, cut ? std::chrono::milliseconds(0) : wait);
    callTimer = timer;
  }

  const int result = call();

  if (timed) {
    const std::lock_guard held(timerHeld);
    callTimer.reset();
    timer_delete(timer);
  }
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  return result;
}
