// The player's spine: start-up, the game cycle (menu, load, run, teardown)
// and the frame loop with its catch-up ticks, pause and fast-forward, the
// same whether its output is a window or a headless run's files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/lcd.h"
#include "game/session.h"
#include "game/tick.h"
#include "host/value_store.h"
#include "platform/platform.h"
#include "rom/rom_file.h"
#include "shell/cli.h"
#include "shell/commands.h"
#include "shell/debug_overlay.h"
#include "shell/ending.h"
#include "shell/error_screen.h"
#include "shell/guard.h"
#include "shell/notice.h"
#include "shell/output.h"
#include "shell/saves.h"
#include "shell/shell.h"
#include "shell/source_folder.h"
#include "shell/watch.h"
#include "shell/window_side.h"

pixels_t player_screen{};
std::string achAppSeleccionada;
std::string achHighScoreFile;
int32_t inNeedsSpecialZoom = 0;
int32_t salirderom = 0;
rom_image_t data;
qvrom_t rom;
qvlua_t state;

qvplay_options_t qvplay_options;
settings_t settings;

namespace {

constexpr int MAX_SKIP = 5;
constexpr int64_t TICK_US = 16'667;  // one tick, 1/60 s
// Fast-forward: while Tab is held, each sample runs this many ticks, one of
// them drawn, none of them heard.
constexpr int FAST_FORWARD_TICKS = 8;

// The tar archive of a game started from its folder.
std::vector<uint8_t> folder_image;
// The last game's script ran past its deadline and was stopped, at this line.
bool game_stopped = false;
std::string stopped_at;
// --strict: a script error ended the game, and ends the run once its values are saved.
bool strict_error = false;
// A headless run's screen.
std::vector<uint16_t> headless_screen;

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- One game.

// One tick through the running game: the sample's buttons, the game's step
// (drawn when its frame is seen), script errors, the frame out and the
// sound, heard or not. False when the game ends here: its script was
// stopped, or (--strict) raised an error.
bool run_tick(bool drawn, bool heard) {
  const tick_buttons_t buttons = read_tick_buttons();
  // The desktop's own way out of a game.
  if (buttons.escape) salirderom = 1;
  const bool has_screen = player_screen.pixels != nullptr;
  const bool seen = drawn && has_screen && output().sees(platform_reads());
  // A notice that ended leaves its band: the screen is cleared first.
  if (seen && notice_take_ended(platform_ticks())) game_forget_layout();
  pixels_t shown = player_screen;
  const game_step_t step = game_step(&state, buttons.held, has_screen ? &shown : nullptr, seen);
  if (step.pressed != 0) notice_hide_panel();
  if (step.replay_ended) notice_show("The record ends here: play on");
  if (step.leave) salirderom = 1;
  game_stopped = step.stopped;
  if (game_stopped) stopped_at = qvlua_stopped_at(&state);
  // --strict: the error, already on standard error, ends the game and the run.
  if (qvplay_options.strict && qvlua_last_error(&state) != nullptr) strict_error = true;
  output().script_error(qvlua_last_error(&state));
  if (game_stopped || strict_error) return false;
  debug_overlay_tick(&state, seen, qvlua_steady_us());
  // The sound first: the device may be waiting for it, while the frame can
  // take the display server a while.
  output().sound(step.sound, heard);
  if (seen) output().frame();
  return true;
}

// A tick nobody sees: its sound still mixed, heard or not.
bool undrawn_tick(bool heard) { return run_tick(false, heard); }

void run_frame_loop() {
  output().begin_game();
  salirderom = 0;
  int skip = 0;
  game_forget_layout();
  commands_forget();  // an Escape from the menu is not meant for this game
  platform_take_focus_change();
  for (;;) {
    const bool pause_key = command_take(command_t::pause);
    const bool focus_lost = platform_take_focus_change() < 0;
    if ((pause_key || focus_lost) && !output().pause(!pause_key)) return;
    commands_act();
    const bool fast = command_held(command_t::fast_forward);
    if (fast) notice_show("Fast-forward", 250);
    // The drawn tick, then `skip` catch-up ticks.
    const int64_t period_start = platform_work_us();
    if (!run_tick(true, !fast)) return;
    if (output().after_tick(platform_reads()) || salirderom || watch_poll()) return;
    const int64_t drawn_end = platform_work_us();

    if (fast) {
      // The other ticks of this sample, without waiting for samples of their own.
      platform_pace_reads(false);
      bool going = true;
      for (int n = 1; n < FAST_FORWARD_TICKS && going; ++n)
        going = undrawn_tick(false) && !salirderom && !watch_poll();
      platform_pace_reads(true);
      if (!going) return;
      skip = 0;
      continue;
    }

    for (int n = 0; n < skip; ++n)
      if (!undrawn_tick(true) || output().after_tick(platform_reads()) || salirderom || watch_poll()) return;
    if (output().catches_up)
      skip = next_skip_count(skip, platform_work_us() - period_start, drawn_end - period_start);
  }
}

void teardown_game() {
  platform_set_caption("qvplay");
  output().end_game();
  save_running_game();
  game_end(&state);
  qvrom_destroy(&rom);
  present_clear(player_screen);
}

// Runs the game whose ROM `rom` holds (its image's hash `image`), until it
// is left or torn down.
void start_game(uint64_t image) {
  game_stopped = false;
  stopped_at.clear();
  game_start_t start;
  start.rom = &rom;
  start.image = image;
  start.name = achAppSeleccionada;
  start.strict = qvplay_options.strict;
  start.buttons_before = ancientButtons;
  start.hooks = {platform_lend_window, platform_take_window_back};
  if (const std::string mismatch = saves_prepare_start(start); !mismatch.empty()) {
    qvrom_destroy(&rom);
    report_start_failure(EXIT_ROM_UNREADABLE, mismatch);
    return;
  }
  notice_hide_panel();
  debug_overlay_reset();
  if (game_start(&state, start) != 0) {
    // The host has said why on standard error, with the traceback.
    std::string text = script_error_screen_text(qvlua_create_error());
    qvrom_destroy(&rom);
    report_start_failure(qvplay_options.strict ? EXIT_SCRIPT_ERROR : EXIT_ROM_INVALID, text, CANNOT_START, false);
    if (qvplay_options.strict) end_program(EXIT_SCRIPT_ERROR);
    return;
  }
  game_running = true;
  // The window names the game: "Egg Catch - qvplay" for roms/Egg Catch.qvr.
  // ASCII between: SDL 1.2 converts the title to the locale's characters,
  // and in the C locale the player runs in a dash would be dropped from the
  // window's name and its UTF-8 name left as it was.
  const std::string title = achAppSeleccionada.ends_with(".qvr")
                                ? achAppSeleccionada.substr(0, achAppSeleccionada.size() - 4)
                                : achAppSeleccionada;
  platform_set_caption(title + " - qvplay");
  run_frame_loop();
  teardown_game();
  if (strict_error) end_program(EXIT_SCRIPT_ERROR);
  if (!game_stopped) return;
  std::fprintf(stderr, "qvplay: %s\n", stopped_responding_text(achAppSeleccionada, stopped_at).c_str());
  report_start_failure(EXIT_ROM_INVALID, stopped_responding_reason(stopped_at), STOPPED, false);
}

}  // namespace

bool headless() { return qvplay_options.platform.headless; }
bool direct_start() { return !qvplay_options.game.empty(); }

// Until the window's module is loaded, nothing of a window has opened: the
// headless output's end closes nothing either.
const output_t& output() {
  return headless() || window_side() == nullptr ? headless_output : *window_side()->output;
}

void play(const std::string& path) {
  achHighScoreFile = value_path(achAppSeleccionada);
  vdLoadHighscore(achHighScoreFile.c_str());
  inNeedsSpecialZoom = special_zoom_of(achAppSeleccionada);

  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    std::string problem;
    const int result = source_folder_open_answering(&rom, path, folder_image, problem);
    if (result == PACK_CANCELLED) {
      if (direct_start()) end_program(0);
      return;
    }
    if (result != QVROM_OK) {
      report_start_failure(EXIT_ROM_INVALID, problem.empty() ? qvrom_error_message(result) : problem);
      return;
    }
    start_game(record_image_hash(folder_image.data(), folder_image.size()));
    return;
  }
  qvrom_load_t load = qvrom_load_file(&rom, path.c_str(), data);
  if (!load.file_opened) {
    std::puts("can't bz2openstream");
    std::fflush(stdout);
    report_start_failure(EXIT_ROM_UNREADABLE, load.problem);
    return;
  }
  if (load.result != QVROM_OK) {
    std::string text = qvrom_error_message(load.result);
    if (!load.problem.empty()) text += "\n" + load.problem;
    report_start_failure(EXIT_ROM_INVALID, text);
    return;
  }
  start_game(record_image_hash(data.data(), data.size()));
}

void shell_name_keys_for_help() {
  for (const button_name_t& button : BUTTON_NAMES)
    qvlua_set_key_name(game_button_slot(button.bit), settings_key_cap(platform_key_name(button.bit)).c_str());
}

std::string rom_path(const std::string& name) { return "roms/" + name; }

std::string value_path(const std::string& name) {
  std::string stem = name.substr(0, name.size() >= 3 ? name.size() - 3 : 0);
  return "high/" + stem + "sco";
}

// One more catch-up tick while a period's work does not fit in its ticks;
// one fewer as soon as the period would fit with one catch-up tick less, with
// a tenth to spare. The time waited for samples does not count: a loop paced
// by the sample clock never runs faster than the clock, so counting it would
// never let the count come down. Since the count goes down only when the
// shorter period fits with room to spare, and up only when the longer one
// does not fit, it settles instead of going up and down.
int next_skip_count(int skip, int64_t period_work_us, int64_t drawn_work_us) {
  const int64_t ticks = skip + 1;
  if (period_work_us > ticks * TICK_US) return std::min(skip + 1, MAX_SKIP);
  if (skip == 0) return 0;
  const int64_t catch_up_us = std::max<int64_t>(period_work_us - drawn_work_us, 0) / skip;
  const int64_t one_fewer_us = period_work_us - catch_up_us;
  if (one_fewer_us * 10 <= skip * TICK_US * 9) return skip - 1;
  return skip;
}

void vdIniciaTodo() {
  if (headless()) {
    headless_screen.assign(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, 0);
    player_screen = {reinterpret_cast<uint8_t*>(headless_screen.data()), SCREEN_WIDTH, SCREEN_HEIGHT,
                     SCREEN_WIDTH * 2, 2};
    shell_name_keys_for_help();
    // Screens are exact unless the look is asked for; its liquid crystal
    // needs every frame.
    lcd_look_t look;
    std::string ignored;
    if (!qvplay_options.lcd.empty() && lcd_look_parse(qvplay_options.lcd, look, ignored)) {
      lcd_set_look(look);
      qvplay_options.draw_every_tick = true;
    }
  } else {
    std::string problem;
    if (!window_side_load(problem)) {
      std::fprintf(stderr, "qvplay: cannot open a window: %s\n", problem.c_str());
      end_program(1);
    }
    window_side()->start();
  }
  // The controller samples once per 1/60 s; nothing to set up beyond that.
  std::fill(std::begin(ashBotones), std::end(ashBotones), 0);
}

void vdCore() {
  platform_set_clock_frequency(333, 333, 166);
  if (!output().begin_run() || !saves_begin_run()) end_program(1);
  commands_start();
  platform_on_exit(on_exit_request);
  platform_on_notice([](const char* text) { notice_show(text); });
  guard_start(!headless());
  // The last run of the player ended a game that stopped responding.
  if (!qvplay_options.after_stall.empty()) {
    achAppSeleccionada = qvplay_options.after_stall;
    // The last run said so on standard error already. A watched folder waits
    // for the author's change instead (play_watching).
    if (!qvplay_options.watch) {
      show_start_error(stopped_responding_reason(), STOPPED, false);
      if (direct_start()) end_program(EXIT_ROM_INVALID);
    }
  }

  for (;;) {
    std::string path;
    int status = 0;
    if (direct_start()) {
      path = qvplay_options.game;
      std::error_code error;
      achAppSeleccionada =
          std::filesystem::is_directory(path, error) ? source_folder_rom_name(path) : base_name(path);
    } else {
      window_side()->choose_game();
      path = rom_path(achAppSeleccionada);
    }
    if (qvplay_options.watch)
      status = play_watching(path);
    else
      play(path);
    if (direct_start()) end_program(status);
  }
}

void shell_main() {
  vdIniciaTodo();
  vdCore();
}

void shell_quit() { end_program(0); }
