// The guard thread. The main thread runs everything else, game scripts
// included; a script that never returns would leave the window, the signals
// and the user's values unattended, so this thread watches the host's call
// clock and steps in.
#include "shell/guard.h"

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
constexpr int POLL_MS = 100;

void guard_loop(bool windowed) {
  int64_t exit_asked_at = 0;
  int exit_status = 0;
  for (;;) {
    int signal_number = platform_wait_exit_signal(POLL_MS);
    int64_t now = qvlua_steady_us();
    if (signal_number != 0 && exit_asked_at == 0) {
      exit_status = 128 + signal_number;
      exit_asked_at = now;
      platform_request_exit(exit_status);
    }
    int64_t started = qvlua_call_started_us();
    int64_t busy = started != 0 ? now - started : 0;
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
