// The player's ends: every way out keeps the running game's values (unless a
// replayed record's, which are the recorder's), its record, and the run's
// files, once, under one lock, from whichever thread ends it.
#include "shell/ending.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/value_store.h"
#include "platform/platform.h"
#include "shell/cli.h"
#include "shell/error_screen.h"
#include "shell/guard.h"
#include "shell/notice.h"
#include "shell/output.h"
#include "shell/saves.h"
#include "shell/shell.h"
#include "shell/source_folder.h"
#include "shell/window_side.h"

std::atomic<bool> game_running = false;

namespace {

// Whoever ends the process (the main thread, or the guard while a script
// runs) saves the values and finishes the run's files once, under this lock.
std::mutex ending;

// False when the values could not be written (standard error says why).
bool save_values_locked() {
  if (!game_running.exchange(false)) return true;
  saves_finish_record();
  if (!qvplay_options.replay.empty() && !qvplay_options.save_values) return true;
  // During a quick load the loading game's values are not the player's yet.
  if (const uint8_t* before = saves_values_before_load(); before != nullptr)
    std::memcpy(qvlua_value_record(), before, VALUE_STORE_BYTES);
  if (vdSaveHighscore(achHighScoreFile.c_str())) return true;
  std::fprintf(stderr, "qvplay: cannot write %s\n", achHighScoreFile.c_str());
  return false;
}

}  // namespace

void save_running_game() {
  std::lock_guard<std::mutex> lock(ending);
  // Said on the screen that comes next (the menu's); the guard, which ends
  // the process, only says it on standard error.
  if (!save_values_locked()) notice_show("Cannot write " + achHighScoreFile + ": the game's values are not kept", 6000);
}

void end_program(int status) {
  std::unique_lock<std::mutex> lock(ending);
  if (!output().end_run() && status == 0) status = 1;
  lock.unlock();
  if (window_side() != nullptr) window_side()->end();
  std::exit(status);
}

void on_exit_request() {
  stop_packing();
  std::lock_guard<std::mutex> lock(ending);
  save_values_locked();
  output().end_run();
}

void shell_end_now(int status) {
  ending.lock();  // held until the process is gone
  save_values_locked();
  output().end_run();
  std::fflush(nullptr);
  _exit(status);
}

void shell_give_up_on_game() {
  ending.lock();
  save_values_locked();
  std::fprintf(stderr, "qvplay: %s\n", stopped_responding_text(achAppSeleccionada).c_str());
  std::fflush(nullptr);
  if (!headless()) {
    // The stuck call cannot be unwound: a fresh player takes over, says what
    // happened and goes back to the menu (or ends, for a game started at once).
    platform_restart({"--after-stall", achAppSeleccionada});
    std::fprintf(stderr, "qvplay: cannot start the player again\n");
  }
  output().end_run();
  std::fflush(nullptr);
  _exit(EXIT_ROM_INVALID);
}

void shell_fail(const std::string& what) {
  {
    std::lock_guard<std::mutex> lock(ending);
    save_values_locked();
    output().end_run();
  }
  const std::string text = "The player failed (" + what + ") and has to end." +
                           (achHighScoreFile.empty() ? "" : " The game's values were saved.");
  std::fprintf(stderr, "qvplay: %s\n", text.c_str());
  try {
    if (!headless() && player_screen.pixels != nullptr) show_start_error(text, "qvplay has to end:", false);
  } catch (...) {
    // Showing it needed what was not there: standard error has it.
  }
  std::fflush(nullptr);
  _exit(EXIT_PLAYER_FAILED);
}
