// The desktop's records, replays and quick saves.
#include "shell/saves.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "files/files.h"
#include "host/value_store.h"
#include "platform/platform.h"
#include "shell/cli.h"
#include "shell/commands.h"
#include "shell/error_screen.h"
#include "shell/notice.h"
#include "shell/output.h"
#include "shell/shell.h"
#include "shell/window_side.h"

namespace {

record_t replay;  // --replay's record
// The quick load running, for the values an ending keeps meanwhile.
std::atomic<game_load_t*> loading{nullptr};

std::string quick_save_path() {
  const std::string values = value_path(achAppSeleccionada);
  return values.substr(0, values.size() - 3) + "qsave";
}

bool quick_saves_allowed() {
  if (qvplay_options.record.empty() && qvplay_options.replay.empty()) return true;
  notice_show("No quick saves while a record is made or played");
  return false;
}

// What a quick load shows once it takes long enough to be noticed.
void draw_load_progress(uint64_t done, uint64_t total) {
  if (window_side() != nullptr && player_screen.pixels != nullptr) window_side()->draw_load_progress(done, total);
}

}  // namespace

bool saves_begin_run() {
  if (qvplay_options.replay.empty()) return true;
  std::string problem;
  if (!record_read(qvplay_options.replay, replay, problem)) {
    std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
    return false;
  }
  const record_header_t& header = replay.header;
  if (!header.values.empty() && header.values.size() != VALUE_STORE_BYTES) {
    std::fprintf(stderr, "qvplay: %s: the values are not %d bytes\n", qvplay_options.replay.c_str(),
                 VALUE_STORE_BYTES);
    return false;
  }
  if (headless() && qvplay_options.ticks == 0) qvplay_options.ticks = header.end_tick;
  if (headless() && qvplay_options.ticks == 0) {
    std::fprintf(stderr, "qvplay: %s does not say where it ends: give --ticks N\n", qvplay_options.replay.c_str());
    return false;
  }
  return true;
}

game_calendar_t saves_calendar() {
  game_calendar_t calendar;
  if (!qvplay_options.calendar.empty()) {
    std::string problem;
    calendar_parse(qvplay_options.calendar, calendar, problem);  // checked by main
  } else if (headless()) {
    calendar = calendar_on_game_clock(CALENDAR_HEADLESS_START, 0);
  }
  // A record keeps its calendar: the real time becomes the game's clock from
  // now, in the zone of now.
  if (!qvplay_options.record.empty() && !calendar.on_game_clock) calendar = calendar_from_now();
  return calendar;
}

std::string saves_prepare_start(game_start_t& start) {
  start.calendar = saves_calendar();
  if (qvplay_options.replay.empty()) return "";
  const record_header_t& header = replay.header;
  const std::string& name = qvplay_options.replay;
  // The record must be of this very ROM: its image, or for an old record
  // without one, its name.
  if (!qvplay_options.replay_other_rom) {
    if (header.has_image && header.image != start.image)
      return name + " was recorded with " + (header.rom.empty() ? "another game" : header.rom) +
             (header.rom == start.name ? " as it was then: the ROM has changed since" : "") + ", not this " +
             start.name + "; --replay-other-rom plays it anyway";
    if (!header.has_image && !header.rom.empty() && header.rom != start.name)
      return name + " was recorded with " + header.rom + ", not " + start.name + "; --replay-other-rom plays it anyway";
  }
  if (!header.has_carried)
    std::fprintf(stderr, "qvplay: %s was made by an older qvplay: its random numbers may differ\n", name.c_str());
  start.replay = &replay;
  // The record's calendar: the game's clock from its start, in its zone (a
  // record without one, from an older qvplay, in the machine's local time).
  start.calendar = calendar_on_game_clock(header.clock, header.zone_offset);
  start.calendar.fixed_zone = header.has_zone;
  return "";
}

void saves_finish_record() {
  if (qvplay_options.record.empty()) return;
  std::string text, problem;
  if (!game_log_text(false, text, problem) || !file_write_whole(qvplay_options.record, text, problem))
    std::fprintf(stderr, "qvplay: %s: %s\n", qvplay_options.record.c_str(), problem.c_str());
}

void quick_save() {
  if (!quick_saves_allowed()) return;
  std::string text, problem;
  if (!game_log_text(true, text, problem)) {
    notice_show("No quick save: " + problem);
    return;
  }
  std::error_code error;
  std::filesystem::create_directories("high", error);
  // Written beside the last save and put in its place only when whole: a
  // full disk leaves the last save as it was.
  if (file_write_whole(quick_save_path(), text, problem)) {
    notice_show("Quick save at " + std::to_string(game_ticks() / 60) + " s (F7 loads it)");
  } else {
    std::fprintf(stderr, "qvplay: quick save failed: %s\n", problem.c_str());
    notice_show("Quick save failed: " + problem);
  }
}

// The saved game is made again and played, as fast as it goes, to the saved
// tick, whose frame is drawn; its progress shows after half a second, and
// Escape (or a save that cannot be played) brings back the running game as
// it was.
void quick_load() {
  if (!quick_saves_allowed()) return;
  const std::string path = quick_save_path();
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    notice_show("No quick save for this game yet (F5 saves)");
    return;
  }
  std::string text, problem;
  if (!file_read_whole(path, RECORD_MAX_BYTES, text, problem)) {
    notice_show("The quick save cannot be loaded: " + problem);
    return;
  }
  const int64_t started = qvlua_steady_us();
  game_load_t* load = game_load_begin(&state, text, path, problem);
  if (load == nullptr) {
    std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
    notice_show(problem);
    return;
  }
  loading = load;
  pixels_t shown = player_screen;
  std::string failure;
  bool cancelled = false, leave = false;
  int64_t next_progress = started + 500'000;
  platform_pace_reads(false);
  while (!game_load_done(load)) {
    platform_read_buttons();  // the window looked at every few milliseconds
    if (command_take(command_t::back)) {
      cancelled = true;
      break;
    }
    const game_step_t step = game_load_step(&state, load, player_screen.pixels != nullptr ? &shown : nullptr);
    output().script_error(qvlua_last_error(&state));
    leave = leave || step.leave;
    if (step.stopped) {
      failure = "the game stopped responding while it was played again";
      break;
    }
    if (qvplay_options.strict && qvlua_last_error(&state) != nullptr) {
      failure = "a script error ended the game while it was played again";
      break;
    }
    if (const int64_t now = qvlua_steady_us(); now >= next_progress) {
      draw_load_progress(game_ticks(), game_load_target(load));
      next_progress = now + 100'000;
    }
  }
  platform_pace_reads(true);
  loading = nullptr;
  const bool keep = failure.empty() && !cancelled;
  game_load_end(&state, load, keep);
  game_forget_layout();
  if (!keep) {
    if (!failure.empty()) std::fprintf(stderr, "qvplay: the quick save could not be loaded: %s\n", failure.c_str());
    notice_show(cancelled ? "Quick load cancelled: the game goes on" : "The quick save could not be loaded: " + failure);
    return;
  }
  if (leave) salirderom = 1;
  std::fprintf(stderr, "qvplay: quick save loaded: %llu ticks played again in %.2f s\n",
               static_cast<unsigned long long>(game_ticks()), (qvlua_steady_us() - started) / 1e6);
  notice_show("Quick save loaded: " + std::to_string(game_ticks() / 60) + " s into the game");
  output().frame();
}

const uint8_t* saves_values_before_load() {
  const game_load_t* load = loading.load();
  return load != nullptr ? game_load_values_before(load) : nullptr;
}
