// Watching a game folder: the folder's look taken at each start, and looked
// at again about once a second while the game runs or its error shows.
#include "shell/watch.h"

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "shell/cli.h"
#include "shell/commands.h"
#include "shell/error_screen.h"
#include "shell/guard.h"
#include "shell/output.h"
#include "shell/shell.h"
#include "shell/source_folder.h"

namespace {

source_watch_t source_watch;
bool sources_changed = false;  // the running game ended because the folder changed
bool start_failed = false;     // the last start failed: wait for a change

// Waits, reading the controller, until the folder changes (true) or the user
// leaves, or a headless run's ticks are done (false).
bool wait_for_change() {
  for (;;) {
    uint32_t buttons = platform_read_buttons();
    if (command_take(command_t::back) ||
        (buttons & (PSP_LTRIGGER | PSP_RTRIGGER)) == (PSP_LTRIGGER | PSP_RTRIGGER))
      return false;
    if (output().after_tick(platform_reads())) return false;
    if (source_watch.changed(platform_ticks())) return true;
  }
}

}  // namespace

bool watch_poll() {
  if (!qvplay_options.watch || !source_watch.changed(platform_ticks())) return false;
  sources_changed = true;
  return true;
}

void watch_note_start_failed() { start_failed = true; }

int play_watching(const std::string& folder) {
  source_watch.start(folder, platform_ticks());
  std::string shown = std::filesystem::path(folder).lexically_normal().string();
  if (!qvplay_options.after_stall.empty()) {
    // The game stopped responding inside a call the player could only leave
    // by starting afresh: as for a broken start, the author fixes the sources.
    if (!headless())
      draw_start_error(stopped_responding_reason(), "Waiting for a change in the game's folder.", STOPPED);
    if (!wait_for_change()) return EXIT_ROM_INVALID;
    std::fprintf(stderr, "qvplay: %s changed; starting the game again\n", shown.c_str());
  }
  for (;;) {
    sources_changed = false;
    start_failed = false;
    play(folder);
    if (sources_changed) {
      std::fprintf(stderr, "qvplay: %s changed; starting the game again\n", shown.c_str());
      continue;
    }
    if (!start_failed || !wait_for_change()) return start_failed ? EXIT_ROM_INVALID : 0;
    std::fprintf(stderr, "qvplay: %s changed; starting the game again\n", shown.c_str());
  }
}
