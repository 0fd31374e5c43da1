// The guard thread. The main thread runs everything else, game scripts
// included; a script that never returns would leave the window, the signals
// and the user's values unattended, so this thread watches the host's call
// clock and steps in.
#include "shell/guard.h"

#include <pthread.h>

#include <thread>

#include "host/qvlua.h"
#include "platform/platform.h"

namespace {

// A script call this long is no longer a normal tick: the window's close
// button is looked at from here.
constexpr int64_t QUIT_CHECK_AFTER_US = 250'000;
// An exit signal is the main thread's to honour at its next controller read;
// if it has not within this time, the guard ends the program itself.
constexpr int64_t EXIT_GRACE_US = 1'000'000;
// While a call runs past QUIT_CHECK_AFTER_US, or an exit is pending, the
// guard looks this often.
constexpr int64_t LOOK_EVERY_US = 100'000;

// How long the guard may sleep before it has something to look at: the moment
// the running call (if any) reaches QUIT_CHECK_AFTER_US, or, with no call
// running, QUIT_CHECK_AFTER_US from now (a call that starts meanwhile is then
// seen by twice that). Calls come and go 60 times a second and last a
// fraction of a tick, so looking at every one would wake the guard all the
// time; a laptop's battery prefers four wake-ups a second.
int64_t sleep_us(int64_t busy, bool exit_pending) {
  if (exit_pending || busy >= QUIT_CHECK_AFTER_US) return LOOK_EVERY_US;
  return QUIT_CHECK_AFTER_US - busy;
}

void guard_loop(bool windowed) {
  pthread_setname_np(pthread_self(), "qvplay-guard");
  int64_t exit_asked_at = 0;
  int exit_status = 0;
  int64_t busy = 0;
  for (;;) {
    const int64_t wait_us = sleep_us(busy, exit_asked_at != 0);
    int signal_number = platform_wait_exit_signal(static_cast<int>((wait_us + 999) / 1000));
    int64_t now = qvlua_steady_us();
    if (signal_number != 0 && exit_asked_at == 0) {
      exit_status = 128 + signal_number;
      exit_asked_at = now;
      platform_request_exit(exit_status);
    }
    int64_t started = qvlua_call_started_us();
    busy = started != 0 ? now - started : 0;
    if (exit_asked_at != 0 && (busy > QUIT_CHECK_AFTER_US || now - exit_asked_at > EXIT_GRACE_US))
      shell_end_now(exit_status);
    if (busy == 0) continue;
    if (windowed && busy > QUIT_CHECK_AFTER_US && platform_quit_while_lent()) shell_end_now(0);
    if (busy > GUARD_GIVE_UP_US) shell_give_up_on_game();
  }
}

}  // namespace

void guard_start(bool windowed) { std::thread(guard_loop, windowed).detach(); }

std::string stopped_responding_reason(const std::string& at) {
  return "It ran for more than 5 seconds without returning" + (at.empty() ? "" : " (stopped at " + at + ")") +
         ", so it was ended. Its saved values are kept.";
}

std::string stopped_responding_text(const std::string& game, const std::string& at) {
  return game + " stopped responding. " + stopped_responding_reason(at);
}
