#include "parallel_port/CallWithin.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

namespace {

void IgnoreAlarm(int) {}

}  // namespace

// A one-shot timer aimed at this thread interrupts the sleep; the handler is
// installed without SA_RESTART so the call returns EINTR instead of resuming.
int CallWithin(std::chrono::milliseconds wait, const std::function<int()>& call) {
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
    itimerspec when{};
    when.it_value.tv_sec = wait.count() / 1000;
    when.it_value.tv_nsec = (wait.count() % 1000) * 1000000;
    timer_settime(timer, 0, &when, nullptr);
  }

  const int result = call();

  if (timed) timer_delete(timer);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  return result;
}
