// The shell's spine: start-up, the game cycle (menu, load, run, teardown) and
// the frame loop with frame skipping, plus the headless run's outputs.
#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "engine/bk_sound.h"
#include "files/files.h"
#include "engine/bk_sprite.h"
#include "host/value_store.h"
#include "platform/platform.h"
#include "rom/rom_file.h"
#include "shell/cli.h"
#include "shell/guard.h"
#include "shell/shell.h"
#include "shell/gif_capture.h"
#include "shell/notice.h"
#include "shell/record.h"
#include "shell/settings.h"
#include "shell/source_folder.h"

SDL_Surface* screen = nullptr;
TTF_Font* font = nullptr;
std::string achAppSeleccionada;
std::string achHighScoreFile;
int32_t inNeedsSpecialZoom = 0;
int32_t salirderom = 0;
rom_image_t data;
// The tar archive of a game started from its folder.
std::vector<uint8_t> folder_image;
qvrom_t rom;
qvlua_t state;
SDL_AudioSpec desired;

qvplay_options_t qvplay_options;

namespace {

constexpr int MAX_SKIP = 5;
constexpr int64_t TICK_US = 16'667;  // one tick, 1/60 s
// How long a start-up error stays on the screen without a key press: 4 s.
constexpr int ERROR_SCREEN_READS = 240;

// True from the moment a game's host runs until its values are saved, so that
// closing the window saves them first.
std::atomic<bool> game_running = false;
// Whoever ends the process (the main thread, or the guard while a script
// runs) saves the values and finishes the sound file once, under this lock.
std::mutex ending;
// The last game's script ran past its deadline and was stopped.
bool game_stopped = false;
// A quick save is being played again (F7), and Escape was pressed meanwhile.
bool quick_load_running = false;
bool quick_load_cancelled = false;
// The values as they were when the quick load began: what closing the window
// during the load keeps, since the loading game's are not the player's yet.
std::vector<uint8_t> values_before_load;
// The game's clock: exactly 1/60 s a tick in every mode, so that a paused
// game's timers wait, a fast-forwarded game speeds up evenly, and a game
// played again with the same buttons does the same. (system.now and the
// calendar keep real time, but for recorded and replayed games.)
uint64_t game_ticks = 0;
// The settings file's, for the sound and the keys; --scale and --fullscreen
// on the command line win over it.
settings_t settings;

// A game run from its source folder with --watch: restarted when a file changes.
source_watch_t source_watch;
bool sources_changed = false;  // the frame loop stopped because the folder changed
bool start_failed = false;     // the last start failed (watching: wait for a change)

// ---- The headless run's sound file: a 44100 Hz stereo 16-bit WAV whose
// sizes are filled in when it is closed.
// Written beside its name and put in place when the run ends.
struct wav_file_t {
  file_writer_t file;
  bool open = false;
  uint32_t data_bytes = 0;
  bool full = false;
};
wav_file_t wav;

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> wav_header(uint32_t data_bytes) {
  std::vector<uint8_t> header;
  header.reserve(44);
  auto tag = [&](const char* text) { header.insert(header.end(), text, text + 4); };
  tag("RIFF");
  put_le(header, 36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put_le(header, 16, 4);
  put_le(header, 1, 2);          // PCM
  put_le(header, 2, 2);          // channels
  put_le(header, 44100, 4);      // frames per second
  put_le(header, 44100 * 4, 4);  // bytes per second
  put_le(header, 4, 2);          // bytes per frame
  put_le(header, 16, 2);         // bits per sample
  tag("data");
  put_le(header, data_bytes, 4);
  return header;
}

bool wav_open(const std::string& path) {
  wav.open = file_begin(wav.file, path) && file_write(wav.file, wav_header(0));
  return wav.open;
}

void wav_append(const int16_t* block) {
  std::lock_guard<std::mutex> lock(ending);
  if (!wav.open) return;
  // A WAV file's sizes are 32-bit: past 4 GiB (about 6.7 hours) the sound is cut.
  if (wav.data_bytes > UINT32_MAX - 36 - TICK_SOUND_BYTES) {
    if (!wav.full) std::fprintf(stderr, "qvplay: the sound file is full (4 GiB); the rest is not recorded\n");
    wav.full = true;
    return;
  }
  uint8_t little[TICK_SOUND_BYTES];
  for (int i = 0; i < BK_SOUND_VALUES; ++i) {
    little[2 * i] = static_cast<uint8_t>(block[i]);
    little[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(block[i]) >> 8);
  }
  file_write(wav.file, little);
  wav.data_bytes += TICK_SOUND_BYTES;
}

bool wav_close() {
  if (!wav.open) return true;
  wav.open = false;
  return file_write_at(wav.file, 0, wav_header(wav.data_bytes)) && file_finish(wav.file);
}

// ---- Ending the program.

bool headless() { return qvplay_options.platform.headless; }
bool direct_start() { return !qvplay_options.game.empty(); }

[[noreturn]] void end_program(int status) {
  std::unique_lock<std::mutex> lock(ending);
  if (!wav_close()) {
    std::fprintf(stderr, "qvplay: %s\n", wav.file.problem.c_str());
    if (status == 0) status = 1;
  }
  lock.unlock();
  if (font != nullptr) TTF_CloseFont(font);
  TTF_Quit();
  SDL_Quit();
  std::exit(status);
}

// Whatever the game has stored is kept. Called with `ending` held.
void finish_record();

// A replayed record's values are the recorder's: they are written only when
// asked (--save-values), so that a record from someone else never replaces
// the user's high scores.
void save_values_locked() {
  if (!game_running.exchange(false)) return;
  finish_record();
  if (!qvplay_options.replay.empty() && !qvplay_options.save_values) return;
  if (quick_load_running)
    std::memcpy(qvlua_value_record(), values_before_load.data(), VALUE_STORE_BYTES);
  if (!vdSaveHighscore(achHighScoreFile.c_str()))
    std::fprintf(stderr, "qvplay: cannot write %s\n", achHighScoreFile.c_str());
}

void save_running_game() {
  std::lock_guard<std::mutex> lock(ending);
  save_values_locked();
}

// The window was closed or the process asked to end: values and the sound
// file are kept.
void stop_packing();

void on_exit_request() {
  stop_packing();
  std::lock_guard<std::mutex> lock(ending);
  save_values_locked();
  gif_stop();
  if (!wav_close()) std::fprintf(stderr, "qvplay: %s\n", wav.file.problem.c_str());
}

// ---- A game that cannot start: its error on a dark screen until a button is
// pressed or a few seconds have passed, then back to the menu.

std::vector<std::string> wrap_text(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line, word;
  auto fits = [&](const std::string& candidate) {
    int w = 0, h = 0;
    return font == nullptr || TTF_SizeUTF8(font, candidate.c_str(), &w, &h) != 0 || w <= width;
  };
  auto flush_word = [&] {
    if (word.empty()) return;
    std::string candidate = line.empty() ? word : line + " " + word;
    if (!line.empty() && !fits(candidate)) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      flush_word();
    } else if (c == '\n') {
      flush_word();
      lines.push_back(line);
      line.clear();
    } else {
      word += c;
    }
  }
  flush_word();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void draw_text(const std::string& text, int x, int y, SDL_Color colour) {
  if (font == nullptr || text.empty()) return;
  SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text.c_str(), colour);
  if (rendered == nullptr) return;
  SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(rendered, nullptr, screen, &at);
  SDL_FreeSurface(rendered);
}

bool headless();
bool watching() { return qvplay_options.watch; }

const char* const CANNOT_START = "This game cannot start:";
const char* const STOPPED = "This game stopped responding:";

// Draws the error screen; `footer` says what happens next.
void draw_start_error(const std::string& text, const std::string& footer, const char* heading = CANNOT_START) {
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 24, 20, 40));
  const SDL_Color white = {255, 255, 255, 0}, soft = {200, 190, 230, 0}, dim = {140, 130, 170, 0};
  int y = 60;
  draw_text(heading, 40, y, soft);
  y += 22;
  draw_text(achAppSeleccionada, 40, y, white);
  y += 26;
  std::vector<std::string> lines = wrap_text(text, 400);
  if (lines.size() > 8) lines.resize(8);
  for (const std::string& line : lines) {
    draw_text(line, 40, y, white);
    y += 16;
  }
  draw_text(footer, 40, 230, dim);
  platform_flip(screen);
}

void show_start_error(const std::string& text, const char* heading = CANNOT_START, bool print = true) {
  if (print) std::fprintf(stderr, "qvplay: %s: %s\n", achAppSeleccionada.c_str(), text.c_str());
  if (screen == nullptr) return;
  draw_start_error(text, direct_start() ? "Press any button to end." : "Press any button to return to the menu.",
                   heading);

  uint32_t previous = platform_read_buttons();
  for (int n = 1; n < ERROR_SCREEN_READS; ++n) {
    uint32_t buttons = platform_read_buttons();
    bool pressed = (buttons & ~previous) != 0;
    previous = buttons;
    if (pressed || platform_take_escape()) break;
  }
  // The menu chooses while Cross is held: the press that closed this screen
  // must end before the menu reads the controller.
  for (int n = 0; n < ERROR_SCREEN_READS && previous != 0; ++n) previous = platform_read_buttons();
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  platform_flip(screen);
}

// Direct start and headless runs end with a status; the menu shows the error
// and comes back.
void report_start_failure(int status, const std::string& text, const char* heading = CANNOT_START,
                          bool print = true) {
  if (watching()) {
    // The sources are being edited: show what is wrong until they change.
    if (print) std::fprintf(stderr, "qvplay: %s\n", text.c_str());
    if (screen != nullptr && !headless())
      draw_start_error(text, "Waiting for a change in the game's folder.", heading);
    start_failed = true;
    return;
  }
  if (direct_start()) {
    if (print) std::fprintf(stderr, "qvplay: %s\n", text.c_str());
    if (!headless() && heading == STOPPED && screen != nullptr) show_start_error(text, heading, false);
    end_program(status);
  }
  show_start_error(text, heading, print);
}

std::string first_line(const char* text) {
  if (text == nullptr) return "the game's script failed";
  std::string line(text, std::strcspn(text, "\n"));
  return line.empty() ? "the game's script failed" : line;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- One game.

// Whether the screen after this tick is looked at: always in a window; in a
// headless run only on the ticks of screenshots and the last one, unless
// every tick is to be drawn. A frame nobody sees changes nothing else:
// sprites are drawn onto the background and taken off again.
bool screen_is_seen(uint64_t tick) {
  if (!headless() || qvplay_options.draw_every_tick || tick >= qvplay_options.ticks) return true;
  if (qvplay_options.shot_every != 0 && tick % qvplay_options.shot_every == 0) return true;
  for (const shot_request_t& shot : qvplay_options.shots)
    if (shot.tick == tick) return true;
  return false;
}

// After every tick: the headless run's screenshots, sound and end.
bool after_tick() {
  if (!headless()) return false;
  uint64_t tick = platform_reads();
  for (const shot_request_t& shot : qvplay_options.shots)
    if (shot.tick == tick && !platform_save_png(screen, shot.path))
      std::fprintf(stderr, "qvplay: cannot write %s\n", shot.path.c_str());
  if (qvplay_options.shot_every != 0 && tick % qvplay_options.shot_every == 0) {
    char number[24];
    std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(tick));
    const std::string path = qvplay_options.shot_prefix + number + ".png";
    if (!platform_save_png(screen, path)) std::fprintf(stderr, "qvplay: cannot write %s\n", path.c_str());
  }
  return tick >= qvplay_options.ticks;
}

// One tick of mixed sound into the ring, at the player's volume, and into
// the headless run's file as it was mixed.
// The mixer runs every tick, heard or not: when its voices end is part of
// the game.
void push_tick_sound(const int16_t* block, bool heard) {
  // Only a device drains the ring: a headless run keeps its sound for the file.
  if (heard && !headless()) {
    const int volume = settings.mute ? 0 : settings.volume;
    if (volume == 100) {
      vdPushSoundBlock(block);
    } else {
      std::array<int16_t, BK_SOUND_VALUES> scaled;
      for (int i = 0; i < BK_SOUND_VALUES; ++i) scaled[i] = static_cast<int16_t>(block[i] * volume / 100);
      vdPushSoundBlock(scaled.data());
    }
  }
  wav_append(block);
}

bool run_tick(bool drawn, bool heard);

// A tick nobody sees: input, script, the sprite list's upkeep and the
// picture's place, and its sound, heard or not. False when the game ends.
bool undrawn_tick(bool heard) { return run_tick(false, heard); }

// Watching: true when the game's folder changed, which ends the frame loop.
bool poll_sources() {
  if (!watching() || !source_watch.changed(platform_ticks())) return false;
  sources_changed = true;
  return true;
}

// A script error the player has not been shown yet goes on a banner (its
// first line: the message and its place); the same error again is only
// counted, on standard error, by the host.
std::string shown_error;

void show_new_script_error() {
  if (headless()) return;
  const char* error = qvlua_last_error(&state);
  if (error == nullptr || shown_error == error) return;
  shown_error = error;
  if (watching()) {
    // The author is at work: the message and the first places of its
    // traceback stay over the frame until a button or a change in the folder.
    std::vector<std::string> lines = {"Script error:"};
    std::istringstream text(shown_error);
    for (std::string line; std::getline(text, line) && lines.size() < 9;) {
      if (line == "stack traceback:") continue;
      if (!line.empty() && line[0] == '\t') line = "    " + line.substr(1);
      lines.push_back(line);
    }
    lines.push_back("Any button hides this; a change in the folder starts the game again.");
    notice_show_panel(lines);
    return;
  }
  std::string line = shown_error.substr(0, shown_error.find('\n'));
  notice_show("Script error: " + line, 6000);
}

// ---- Recording and replaying (--record, --replay), and quick saves.

// Everything a game has been given since it started, so that it can be
// played again to where it is: what it found at its start (the values, the
// random generators, the zoom, the buttons held), its buttons whenever they
// changed, and every answer its calendar gave.
struct session_t {
  std::vector<uint8_t> values;
  qvlua_carried_t carried;
  uint32_t buttons_before = 0;  // held at the sample before the first tick
  std::vector<input_step_t> buttons;
  std::vector<calendar_run_t> calendar;  // runs of the same answer: a game may ask every tick
  bool incomplete = false;               // an answer could not be kept: no quick save
};
session_t session;
// While a quick save is played again: its calendar answers, in order, and
// how many of them were given.
std::vector<calendar_run_t> replayed_calendar;
size_t replayed_run = 0;
uint64_t replayed_in_run = 0;

// The record being made: written beside its name, put in place when the game ends.
file_writer_t record_writer;
bool recording = false;
uint32_t recorded_buttons = 0;
bool replaying = false;
record_header_t replay_header;
std::vector<input_step_t> replay_steps;
size_t replay_at = 0;
int64_t calendar_start = 0;  // the calendar at the game's start, while recording or replaying
// The hash of the running game's ROM image, which names it in records.
uint64_t rom_image = 0;

int64_t game_calendar();
int64_t session_calendar();

// Reads the record to replay; false (after saying why) when it cannot be used.
bool load_replay(const std::string& path) {
  std::string problem;
  if (!record_read(path, replay_header, replay_steps, problem)) {
    std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
    return false;
  }
  if (!replay_header.values.empty() && replay_header.values.size() != VALUE_STORE_BYTES) {
    std::fprintf(stderr, "qvplay: %s: the values are not %d bytes\n", path.c_str(), VALUE_STORE_BYTES);
    return false;
  }
  return true;
}

// Why the record to replay is not of the running game (its ROM's image, or
// for an old record its name); "" when it is, or when told to play it anyway.
std::string replay_mismatch() {
  if (qvplay_options.replay.empty() || qvplay_options.replay_other_rom) return "";
  const std::string& name = qvplay_options.replay;
  if (replay_header.has_image) {
    if (replay_header.image == rom_image) return "";
    return name + " was recorded with " + (replay_header.rom.empty() ? "another game" : replay_header.rom) +
           (replay_header.rom == achAppSeleccionada ? " as it was then: the ROM has changed since" : "") +
           ", not this " + achAppSeleccionada + "; --replay-other-rom plays it anyway";
  }
  if (replay_header.rom.empty() || replay_header.rom == achAppSeleccionada) return "";
  return name + " was recorded with " + replay_header.rom + ", not " + achAppSeleccionada +
         "; --replay-other-rom plays it anyway";
}

// At the game's start, after its values are loaded: a replay puts back what
// the recorded game found (values, random generators, zoom, buttons held); a
// record writes its header. Both fix the calendar.
void begin_record_and_replay() {
  replaying = !qvplay_options.replay.empty();
  if (replaying) {
    replay_at = 0;
    if (!replay_header.values.empty()) std::memcpy(qvlua_value_record(), replay_header.values.data(), VALUE_STORE_BYTES);
    if (replay_header.has_carried) qvlua_set_carried(replay_header.carried);
    else std::fprintf(stderr, "qvplay: %s was made by an older qvplay: its random numbers may differ\n",
                      qvplay_options.replay.c_str());
    ancientButtons = replay_header.buttons_before;
  }
  session = session_t{};
  session.values.assign(qvlua_value_record(), qvlua_value_record() + VALUE_STORE_BYTES);
  session.carried = qvlua_carried();
  session.buttons_before = ancientButtons;
  replayed_calendar.clear();
  replayed_run = 0;
  replayed_in_run = 0;
  if (!replaying && qvplay_options.record.empty()) {
    qvlua_set_calendar(session_calendar);
    return;
  }
  calendar_start = replaying ? replay_header.clock : static_cast<int64_t>(std::time(nullptr));
  qvlua_set_calendar(game_calendar);
  if (qvplay_options.record.empty()) return;
  recording = file_begin(record_writer, qvplay_options.record) &&
              file_write(record_writer, record_header_text(achAppSeleccionada, rom_image, calendar_start,
                                                           session.carried, session.buttons_before,
                                                           qvlua_value_record(), VALUE_STORE_BYTES));
  if (!recording) std::fprintf(stderr, "qvplay: %s\n", record_writer.problem.c_str());
  recorded_buttons = UINT32_MAX;  // the first tick always has its line
}

void finish_record() {
  if (!recording) return;
  recording = false;
  if (!file_write(record_writer, "# end " + std::to_string(game_ticks) + "\n") || !file_finish(record_writer))
    std::fprintf(stderr, "qvplay: %s\n", record_writer.problem.c_str());
}


int64_t game_clock_us() { return game_clock_at(game_ticks); }

// Recorded and replayed games: the calendar on the game's clock (no quick
// saves then, so its answers are not kept).
int64_t game_calendar() { return calendar_start + static_cast<int64_t>(game_ticks / 60); }

// The real calendar, each answer kept for quick saves, and given back in the
// same order while a quick save is played again.
int64_t session_calendar() {
  int64_t seconds = static_cast<int64_t>(std::time(nullptr));
  if (replayed_run < replayed_calendar.size()) {
    seconds = replayed_calendar[replayed_run].seconds;
    if (++replayed_in_run == replayed_calendar[replayed_run].count) {
      ++replayed_run;
      replayed_in_run = 0;
    }
  }
  if (!session.calendar.empty() && session.calendar.back().seconds == seconds) {
    ++session.calendar.back().count;
  } else {
    // Called from the game's script: no exception may leave here. Without
    // the memory to keep the answer, the session can no longer be saved.
    try {
      session.calendar.push_back({seconds, 1});
    } catch (const std::bad_alloc&) {
      session.incomplete = true;
    }
  }
  return seconds;
}

// --strict: a script error ended the game, and ends the run once its values are saved.
bool strict_error = false;

// One tick of the game through the shared game tick: the sample's buttons,
// the script (the window lent to the guard meanwhile), the frame when it is
// drawn and seen, and the sound, heard or not. False when the game ends here:
// its script was stopped, or (--strict) raised an error.
void flip_with_marks(bool pause_mark);

bool run_tick(bool drawn, bool heard) {
  const tick_buttons_t buttons = read_tick_buttons();
  // The desktop's own way out of a game; while a quick save loads, Escape
  // cancels the load instead.
  if (buttons.escape) {
    if (quick_load_running) quick_load_cancelled = true;
    else salirderom = 1;
  }
  if (buttons.pressed != 0) notice_hide_panel();
  const bool seen = drawn && screen != nullptr && screen_is_seen(platform_reads());
  // A notice that ended leaves its band: the screen is cleared first.
  if (seen && notice_take_ended(platform_ticks())) game_forget_layout();
  ++game_ticks;
  pixels_t shown{};
  if (screen != nullptr) shown = screen_pixels(screen);
  game_tick_t tick;
  tick.held = buttons.held;
  tick.pressed = buttons.pressed;
  tick.clock_us = game_clock_us();
  tick.special = inNeedsSpecialZoom;
  tick.screen = screen != nullptr ? &shown : nullptr;
  tick.drawn = seen;
  const game_tick_result_t result = game_tick(&state, tick, {platform_lend_window, platform_take_window_back});
  if (result.leave) salirderom = 1;
  game_stopped = result.stopped;
  // --strict: the error, already on standard error, ends the game and the run.
  if (qvplay_options.strict && qvlua_last_error(&state) != nullptr) strict_error = true;
  show_new_script_error();
  if (game_stopped || strict_error) return false;
  if (seen) {
    gif_frame(screen);
    flip_with_marks(false);
  }
  push_tick_sound(result.sound, heard);
  return true;
}

// M, minus and plus: the sound off or on, quieter or louder, kept in the
// settings file. True when one was pressed.
bool follow_volume_keys() {
  const bool mute = platform_take_mute();
  const int steps = platform_take_volume_steps();
  if (!mute && steps == 0) return false;
  if (mute) settings.mute = !settings.mute;
  settings.volume = std::clamp(settings.volume + 10 * steps, 0, 100);
  if (steps != 0) settings.mute = false;
  notice_show(settings.mute ? "Sound off: M turns it on" : "Volume " + std::to_string(settings.volume) + " %");
  if (!settings_save(SETTINGS_FILE, settings))
    std::fprintf(stderr, "qvplay: cannot write %s\n", SETTINGS_FILE);
  return true;
}

// The pause mark: two white bars edged in black, in the screen's top right
// corner.
void draw_pause_mark() {
  if (screen == nullptr) return;
  const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
  const Uint32 white = SDL_MapRGB(screen->format, 255, 255, 255);
  SDL_Rect edge = {static_cast<Sint16>(screen->w - 30), 6, 24, 24};
  SDL_FillRect(screen, &edge, black);
  for (int bar = 0; bar < 2; ++bar) {
    SDL_Rect fill = {static_cast<Sint16>(screen->w - 26 + bar * 10), 9, 6, 18};
    SDL_FillRect(screen, &fill, white);
  }
}

// The player's own marks (notices, the pause mark) go over the game's frame
// for the window only: the screen is kept before they are drawn and put back
// after the flip, so that screenshots (F12) and GIFs hold the game alone.
std::vector<uint8_t> frame_under_marks;

void flip_with_marks(bool pause_mark) {
  if (screen == nullptr) return;
  auto* pixels = static_cast<uint8_t*>(screen->pixels);
  const size_t bytes = static_cast<size_t>(screen->pitch) * screen->h;
  frame_under_marks.assign(pixels, pixels + bytes);
  if (pause_mark) draw_pause_mark();
  notice_draw(screen, platform_ticks());
  platform_flip(screen);
  std::memcpy(pixels, frame_under_marks.data(), bytes);
}

// A fresh engine and host for the game, its clock at 0: qvlua_create's code.
int make_game() {
  bk_sound_init();
  bk_sprite_init();
  game_ticks = 0;
  shown_error.clear();
  notice_hide_panel();
  state.strict = qvplay_options.strict;
  platform_lend_window();
  const int created = qvlua_create(&state, &rom, game_clock_us());
  platform_take_window_back();
  return created;
}

// ---- Quick saves: F5 writes what the game was given so far, F7 makes the
// game again and plays it to there, without drawing or sound, in a moment.

std::string quick_save_path() {
  const std::string values = value_path(achAppSeleccionada);
  return values.substr(0, values.size() - 3) + "qsave";
}

bool quick_saves_allowed() {
  if (qvplay_options.record.empty() && qvplay_options.replay.empty()) return true;
  notice_show("No quick saves while a record is made or played");
  return false;
}

void quick_save() {
  if (!quick_saves_allowed()) return;
  if (session.incomplete) {
    notice_show("No quick save: the player ran short of memory while keeping this game's log");
    return;
  }
  std::string text = record_header_text(achAppSeleccionada, rom_image, 0, session.carried, session.buttons_before,
                                        session.values.data(), session.values.size());
  text += record_calendar_line(session.calendar);
  for (const input_step_t& step : session.buttons) text += record_input_line(step.tick, step.buttons);
  text += "# end " + std::to_string(game_ticks) + "\n";
  if (game_ticks > RECORD_MAX_TICKS || text.size() > RECORD_MAX_BYTES) {
    notice_show("This game has run too long for a quick save (a day of play at most)");
    return;
  }
  std::error_code error;
  std::filesystem::create_directories("high", error);
  std::string problem;
  // Written beside the last save and put in its place only when whole: a
  // full disk leaves the last save as it was.
  if (file_write_whole(quick_save_path(), text, problem))
    notice_show("Quick save at " + std::to_string(game_ticks / 60) + " s (F7 loads it)");
  else {
    std::fprintf(stderr, "qvplay: quick save failed: %s\n", problem.c_str());
    notice_show("Quick save failed: " + problem);
  }
}

// The shell's part of a running game, set aside with it while a quick save
// loads.
struct shell_game_t {
  uint64_t ticks = 0;
  session_t session;
  std::string shown_error;
  uint32_t previous_buttons = 0;
};

// What a quick load shows once it takes long enough to be noticed.
void draw_load_progress(uint64_t done, uint64_t total) {
  if (screen == nullptr) return;
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 24, 20, 40));
  const SDL_Color white = {255, 255, 255, 0}, dim = {140, 130, 170, 0};
  draw_text("Loading the quick save: " + std::to_string(percent) + " %", 40, 100, white);
  SDL_Rect bar = {40, 126, 400, 8};
  SDL_FillRect(screen, &bar, SDL_MapRGB(screen->format, 60, 54, 90));
  bar.w = static_cast<Uint16>(400 * percent / 100);
  SDL_FillRect(screen, &bar, SDL_MapRGB(screen->format, 200, 190, 230));
  draw_text("Escape cancels: the game goes on where it was.", 40, 150, dim);
  platform_flip(screen);
}

// The quick save of this game, checked; false (after saying why) when there
// is none, or it cannot be loaded exactly.
bool read_quick_save(record_header_t& header, std::vector<input_step_t>& steps) {
  const std::string path = quick_save_path();
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    notice_show("No quick save for this game yet (F5 saves)");
    return false;
  }
  std::string problem;
  if (!record_read(path, header, steps, problem)) {
    notice_show("The quick save cannot be loaded: " + problem);
    return false;
  }
  if (header.version < RECORD_VERSION || !header.has_image || !header.has_carried || !header.has_end) {
    notice_show("The quick save was made by an older qvplay and cannot be loaded exactly: F5 saves anew");
    return false;
  }
  if (header.values.size() != VALUE_STORE_BYTES) {
    notice_show("The quick save is damaged: its values are not " + std::to_string(VALUE_STORE_BYTES) + " bytes");
    return false;
  }
  if (header.image != rom_image) {
    notice_show("The quick save is of another version of " + achAppSeleccionada + ": not loaded");
    return false;
  }
  return true;
}

// F7: the game made again from what it found at its start and played, as
// fast as it goes, to the saved tick, whose frame is drawn. The running game
// is set aside meanwhile: Escape (or a save that cannot be played) brings it
// back as it was. A load never takes back saved values: the game is played
// again with the values as they are now, so that a high score made after
// the save is not lost.
void quick_load() {
  if (!quick_saves_allowed()) return;
  record_header_t header;
  std::vector<input_step_t> steps;
  if (!read_quick_save(header, steps)) return;
  qvlua_aside_t* aside = qvlua_set_aside(&state);
  if (aside == nullptr) {
    notice_show("Not enough memory to load the quick save");
    return;
  }
  shell_game_t parked{game_ticks, std::move(session), shown_error, ancientButtons};
  {
    std::lock_guard<std::mutex> lock(ending);
    values_before_load.assign(qvlua_value_record(), qvlua_value_record() + VALUE_STORE_BYTES);
    quick_load_running = true;
  }
  quick_load_cancelled = false;

  qvlua_set_carried(header.carried);
  ancientButtons = header.buttons_before;
  session = session_t{};
  session.values = values_before_load;
  session.carried = header.carried;
  session.buttons_before = header.buttons_before;
  replayed_calendar = std::move(header.calendar);
  replayed_run = 0;
  replayed_in_run = 0;
  replaying = true;
  replay_steps = std::move(steps);
  replay_at = 0;
  replay_header.end_tick = header.end_tick;

  std::string failure;
  const int64_t load_started = qvlua_steady_us();
  if (make_game() != 0) {
    failure = "the game did not start again: " + first_line(qvlua_create_error());
  } else {
    // No waiting for samples: a save of an hour plays in a few seconds, with
    // its progress shown after half a second.
    int64_t next_progress = load_started + 500'000;
    platform_pace_reads(false);
    while (game_ticks < header.end_tick && !quick_load_cancelled) {
      if (!run_tick(game_ticks + 1 == header.end_tick, false)) {
        failure = game_stopped ? "the game stopped responding while it was played again"
                               : "a script error ended the game while it was played again";
        break;
      }
      if (const int64_t now = qvlua_steady_us(); now >= next_progress) {
        draw_load_progress(game_ticks, header.end_tick);
        next_progress = now + 100'000;
      }
    }
    platform_pace_reads(true);
  }
  replaying = false;
  replayed_calendar.clear();
  replay_steps.clear();
  {
    std::lock_guard<std::mutex> lock(ending);
    quick_load_running = false;
  }
  game_forget_layout();
  platform_lend_window();
  if (!failure.empty() || quick_load_cancelled) {
    qvlua_put_back(&state, aside);
    platform_take_window_back();
    game_ticks = parked.ticks;
    session = std::move(parked.session);
    shown_error = std::move(parked.shown_error);
    ancientButtons = parked.previous_buttons;
    salirderom = 0;
    game_stopped = false;
    strict_error = false;
    if (!failure.empty()) std::fprintf(stderr, "qvplay: the quick save could not be loaded: %s\n", failure.c_str());
    notice_show(failure.empty() ? "Quick load cancelled: the game goes on" : "The quick save could not be loaded: " + failure);
    return;
  }
  qvlua_discard_aside(&state, aside);
  platform_take_window_back();
  std::fprintf(stderr, "qvplay: quick save loaded: %llu ticks played again in %.2f s\n",
               static_cast<unsigned long long>(game_ticks), (qvlua_steady_us() - load_started) / 1e6);
  notice_show("Quick save loaded: " + std::to_string(game_ticks / 60) + " s into the game");
}

// F9: a GIF of the game's frames under screenshots/, started and stopped; a
// capture that reached its size limit was saved and ended by itself. True
// when something was said.
bool follow_gif_key() {
  const bool pressed = platform_take_gif();
  if (gif_ended() || (pressed && gif_capturing())) {
    const gif_ending_t gif = gif_stop();
    if (!gif.saved) std::fprintf(stderr, "qvplay: %s\n", gif.problem.c_str());
    notice_show(!gif.saved     ? "Cannot write the GIF: " + gif.problem.substr(gif.problem.rfind(": ") + 2)
                : gif.at_limit ? "GIF saved as " + gif.path + " (it reached " +
                                     std::to_string(GIF_SIZE_LIMIT / 1000000) + " MB)"
                               : "GIF saved as " + gif.path);
    return true;
  }
  if (!pressed) return false;
  std::error_code error;
  std::filesystem::create_directories("screenshots", error);
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", std::localtime(&now));
  std::string problem;
  const bool started = gif_start(std::string("screenshots/") + stamp + ".gif", problem);
  if (!started) std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
  notice_show(started ? "Recording a GIF: F9 stops" : "Cannot write screenshots/" + std::string(stamp) + ".gif");
  return true;
}

// The player's keys between ticks: the sound, quick save and load, GIF
// capture. True when one of them acted.
bool follow_player_keys() {
  bool acted = follow_volume_keys();
  if (platform_take_quick_save()) {
    quick_save();
    acted = true;
  }
  if (platform_take_quick_load()) {
    quick_load();
    acted = true;
  }
  if (follow_gif_key()) acted = true;
  return acted;
}

// Paused: the game does not tick and its sound stops; the frame stays, with
// a pause mark, until P is pressed again, or, for a pause that losing the
// keyboard made, until the window has it back (or the game is left). False
// when the game is to end.
bool stay_paused(bool for_focus) {
  SDL_PauseAudio(1);
  const std::string paused =
      for_focus ? "Paused while another window has the keyboard: P goes on" : "Paused: P goes on";
  auto show = [&] {
    // The game's frame as it is now: the last tick may not have been drawn.
    if (screen != nullptr) {
      pixels_t shown = screen_pixels(screen);
      game_draw_frame(&state, inNeedsSpecialZoom, shown);
    }
    flip_with_marks(true);
  };
  notice_show(paused, UINT32_MAX / 2);
  show();
  notice_take_new();
  for (;;) {
    platform_read_buttons();  // waits for the next sample and looks at the window
    const int focus = platform_take_focus_change();
    if (platform_take_escape()) return false;
    if (platform_take_pause()) break;
    if (focus < 0) for_focus = true;
    if (for_focus && focus > 0) break;
    // The player's keys act at once, paused or not; once their notice has
    // gone, the pause says so again.
    const bool acted = follow_player_keys();
    const bool ended = notice_take_ended(platform_ticks());
    if (ended) notice_show(paused, UINT32_MAX / 2);
    if (!acted && !ended && !notice_take_new()) continue;
    show();
  }
  SDL_PauseAudio(0);
  notice_hide();
  game_forget_layout();
  return true;
}

// Fast-forward: while Tab is held, each sample runs this many ticks, one of
// them drawn, none of them heard.
constexpr int FAST_FORWARD_TICKS = 8;

void run_frame_loop() {
  if (!headless()) {
    if (SDL_OpenAudio(&desired, nullptr) == 0) audio_set_device_bytes(desired.samples * 4);
    SDL_PauseAudio(0);
  }
  salirderom = 0;
  int skip = 0;
  game_forget_layout();
  platform_take_escape();  // an Escape from the menu is not meant for this game
  platform_take_pause();
  platform_take_focus_change();
  for (;;) {
    if (!headless()) {
      const bool pause_key = platform_take_pause();
      const bool focus_lost = platform_take_focus_change() < 0;
      if ((pause_key || focus_lost) && !stay_paused(!pause_key)) return;
    }
    if (!headless()) follow_player_keys();
    const bool fast = platform_fast_forward_held();
    if (fast) notice_show("Fast-forward", 250);
    // The drawn tick, then `skip` catch-up ticks.
    const int64_t period_start = platform_work_us();
    if (!run_tick(true, !fast)) return;
    if (after_tick() || salirderom || poll_sources()) return;
    const int64_t drawn_end = platform_work_us();

    if (fast) {
      // The other ticks of this sample, without waiting for samples of their own.
      platform_pace_reads(false);
      bool going = true;
      for (int n = 1; n < FAST_FORWARD_TICKS && going; ++n)
        going = undrawn_tick(false) && !salirderom && !poll_sources();
      platform_pace_reads(true);
      if (!going) return;
      skip = 0;
      continue;
    }

    for (int n = 0; n < skip; ++n)
      if (!undrawn_tick(true) || after_tick() || salirderom || poll_sources()) return;
    // A headless run draws every tick: its clock advances only by ticks.
    if (!headless()) skip = next_skip_count(skip, platform_work_us() - period_start, drawn_end - period_start);
  }
}

void teardown_game() {
  if (const gif_ending_t gif = gif_stop(); gif.captured)
    std::fprintf(stderr, "qvplay: %s\n", gif.saved ? ("saved " + gif.path).c_str() : gif.problem.c_str());
  if (temp_screen != nullptr) SDL_FreeSurface(temp_screen);
  temp_screen = nullptr;
  SDL_PauseAudio(1);
  SDL_CloseAudio();
  audio_set_device_bytes(0);
  save_running_game();
  platform_lend_window();
  qvlua_destroy(&state);
  platform_take_window_back();
  qvrom_destroy(&rom);
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
}

void start_game();

// ---- A game folder packed off the main thread, so that the window answers
// meanwhile (converting a long sound can take many seconds): what it shows
// after half a second, and Escape or closing the window stops the packing.
constexpr int PACK_CANCELLED = 1;
std::thread pack_thread;
std::atomic<bool> pack_cancel = false;

void stop_packing() {
  if (!pack_thread.joinable()) return;
  pack_cancel = true;
  pack_thread.join();
}

int pack_game_folder(const std::string& folder, std::string& problem) {
  if (headless() || screen == nullptr) return source_folder_open(&rom, folder, folder_image, problem);
  std::atomic<bool> done = false;
  int result = QVROM_INVALID;
  pack_cancel = false;
  pack_thread = std::thread([&] {
    result = source_folder_open(&rom, folder, folder_image, problem, &pack_cancel);
    done = true;
  });
  const int64_t started = qvlua_steady_us();
  int64_t next_screen = started + 500'000;
  bool cancelled = false;
  while (!done) {
    platform_read_buttons();  // a sample's wait, and the window's events
    if (platform_take_escape()) {
      cancelled = true;
      break;
    }
    if (const int64_t now = qvlua_steady_us(); now >= next_screen) {
      const int seconds = static_cast<int>((now - started) / 1'000'000);
      draw_start_error("Packing the game's folder (sounds in other formats take a while to convert)" +
                           (seconds > 0 ? ": " + std::to_string(seconds) + " s" : std::string()),
                       "Escape stops the packing.", "Starting:");
      next_screen = now + 1'000'000;
    }
  }
  stop_packing();
  if (cancelled) {
    if (result == QVROM_OK) qvrom_destroy(&rom);
    std::fprintf(stderr, "qvplay: packing %s stopped\n", folder.c_str());
    return PACK_CANCELLED;
  }
  return result;
}

// Loads and runs the chosen game; returns once it has been torn down, or
// at once (after the error is reported) when it cannot start.
void play(const std::string& path) {
  achHighScoreFile = value_path(achAppSeleccionada);
  vdLoadHighscore(achHighScoreFile.c_str());
  inNeedsSpecialZoom = special_zoom_of(achAppSeleccionada);

  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    std::string problem;
    int result = pack_game_folder(path, problem);
    if (result == PACK_CANCELLED) {
      if (direct_start()) end_program(0);
      return;
    }
    if (result != QVROM_OK) {
      report_start_failure(EXIT_ROM_INVALID, problem.empty() ? qvrom_error_message(result) : problem);
      return;
    }
    rom_image = record_image_hash(folder_image.data(), folder_image.size());
    start_game();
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
  rom_image = record_image_hash(data.data(), data.size());
  start_game();
}

// Runs the game whose ROM `rom` holds, until it is left or torn down.
void start_game() {
  temp_screen = nullptr;
  game_stopped = false;
  if (const std::string mismatch = replay_mismatch(); !mismatch.empty()) {
    qvrom_destroy(&rom);
    report_start_failure(EXIT_ROM_UNREADABLE, mismatch);
    return;
  }
  begin_record_and_replay();
  if (make_game() != 0) {
    // The host has said why on standard error, with the traceback.
    std::string text = first_line(qvlua_create_error());
    qvrom_destroy(&rom);
    report_start_failure(qvplay_options.strict ? EXIT_SCRIPT_ERROR : EXIT_ROM_INVALID, text, CANNOT_START, false);
    if (qvplay_options.strict) end_program(EXIT_SCRIPT_ERROR);
    return;
  }
  game_running = true;
  run_frame_loop();
  teardown_game();
  if (strict_error) end_program(EXIT_SCRIPT_ERROR);
  if (!game_stopped) return;
  std::fprintf(stderr, "qvplay: %s\n", stopped_responding_text(achAppSeleccionada).c_str());
  report_start_failure(EXIT_ROM_INVALID, stopped_responding_reason(), STOPPED, false);
}

// Watching a game folder: waits, reading the controller, until the folder
// changes (true) or the user leaves, or a headless run's ticks are done (false).
bool wait_for_change() {
  for (;;) {
    uint32_t buttons = platform_read_buttons();
    if (platform_take_escape() || (buttons & (PSP_LTRIGGER | PSP_RTRIGGER)) == (PSP_LTRIGGER | PSP_RTRIGGER))
      return false;
    if (after_tick()) return false;
    if (source_watch.changed(platform_ticks())) return true;
  }
}

// Plays the game of a source folder, starting it afresh whenever one of its
// files changes; the values are saved at every restart and loaded again.
// Returns the exit status: 2 when the sources were broken at the end.
int play_watching(const std::string& folder) {
  source_watch.start(folder, platform_ticks());
  std::string shown = std::filesystem::path(folder).lexically_normal().string();
  if (!qvplay_options.after_stall.empty()) {
    // The game stopped responding inside a call the player could only leave
    // by starting afresh: as for a broken start, the author fixes the sources.
    if (!headless() && screen != nullptr)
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

}  // namespace

void shell_end_now(int status) {
  ending.lock();  // held until the process is gone
  save_values_locked();
  wav_close();
  std::fflush(nullptr);
  _exit(status);
}

void shell_fail(const std::string& what) {
  {
    std::lock_guard<std::mutex> lock(ending);
    save_values_locked();
    if (!wav_close()) std::fprintf(stderr, "qvplay: %s\n", wav.file.problem.c_str());
  }
  const std::string text = "The player failed (" + what + ") and has to end." +
                           (achHighScoreFile.empty() ? "" : " The game's values were saved.");
  std::fprintf(stderr, "qvplay: %s\n", text.c_str());
  try {
    if (!headless() && screen != nullptr) show_start_error(text, "qvplay has to end:", false);
  } catch (...) {
    // Showing it needed what was not there: standard error has it.
  }
  std::fflush(nullptr);
  _exit(EXIT_PLAYER_FAILED);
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
  wav_close();
  std::fflush(nullptr);
  _exit(EXIT_ROM_INVALID);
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

bool is_key_name(const std::string& name) {
  int key = 0;
  return platform_key_by_name(name, key);
}

void apply_settings() {
  std::vector<std::string> problems;
  settings = settings_load(SETTINGS_FILE, problems, is_key_name);
  for (const std::string& problem : problems) std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
  if (settings.scale != 0 && !qvplay_options.scale_given) qvplay_options.platform.scale = settings.scale;
  if (settings.fullscreen >= 0 && !qvplay_options.fullscreen_given)
    qvplay_options.platform.fullscreen = settings.fullscreen == 1;
  if (settings.smooth >= 0 && !qvplay_options.scaling_given) qvplay_options.platform.smooth = settings.smooth == 1;
  for (const key_binding_t& binding : settings.keys) {
    uint32_t bit = 0;
    platform_button_bits(binding.button, bit);
    std::vector<int> keys;
    for (const std::string& name : binding.keys) {
      int key = 0;
      if (platform_key_by_name(name, key)) keys.push_back(key);
    }
    platform_bind_keys(bit, keys);
  }
}

void vdIniciaTodo() {
  SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
  if (!headless()) apply_settings();
  SDL_ShowCursor(SDL_DISABLE);
  TTF_Init();
  screen = platform_open_screen(qvplay_options.platform);
  if (screen == nullptr) std::puts("Error en screen");
  // The controller samples once per 1/60 s; nothing to set up beyond that.
  std::fill(std::begin(ashBotones), std::end(ashBotones), 0);
}

void vdCore() {
  platform_set_clock_frequency(333, 333, 166);
  audio_fill_desired(&desired, qvplay_options.audio_frames > 0 ? qvplay_options.audio_frames : AUDIO_FRAMES_DEFAULT);
  temp_screen = nullptr;
  font = TTF_OpenFont("tahoma.ttf", 12);
  if (font == nullptr) {
    // The menu and its screens are written with the built-in font instead.
    if (!direct_start())
      std::fprintf(stderr, "qvplay: no tahoma.ttf in %s: the menu uses the built-in font\n",
                   std::filesystem::current_path().c_str());
    font = builtin_font(12);
  }
  // Without a window nothing could be seen, nor the program closed.
  if (screen == nullptr) {
    std::fprintf(stderr, "qvplay: cannot open a window: %s\n", SDL_GetError());
    end_program(1);
  }
  // The menu and its error screens need the font and the menu pictures; a
  // game started at once does not.
  if (!direct_start()) {
    std::string missing;
    if (font == nullptr || !menu_check_assets(missing)) {
      if (missing.empty()) missing = "tahoma.ttf";
      std::fprintf(stderr, "qvplay: cannot open %s in %s\n", missing.c_str(),
                   std::filesystem::current_path().c_str());
      end_program(1);
    }
  }
  if (headless() && !qvplay_options.wav.empty() && !wav_open(qvplay_options.wav)) {
    std::fprintf(stderr, "qvplay: %s\n", wav.file.problem.c_str());
    end_program(1);
  }
  if (!qvplay_options.replay.empty()) {
    if (!load_replay(qvplay_options.replay)) end_program(1);
    // A headless replay runs to the record's end unless told otherwise.
    if (headless() && qvplay_options.ticks == 0) qvplay_options.ticks = replay_header.end_tick;
    if (headless() && qvplay_options.ticks == 0) {
      std::fprintf(stderr, "qvplay: %s does not say where it ends: give --ticks N\n", qvplay_options.replay.c_str());
      end_program(1);
    }
  }
  platform_on_exit(on_exit_request);
  platform_on_notice([](const char* text) { notice_show(text); });
  guard_start(!headless());
  // The last run of the player ended a game that stopped responding.
  if (!qvplay_options.after_stall.empty()) {
    achAppSeleccionada = qvplay_options.after_stall;
    // The last run said so on standard error already. A watched folder waits
    // for the author's change instead (play_watching).
    if (!watching()) {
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
      vdSelectApp();
      path = rom_path(achAppSeleccionada);
    }
    if (watching())
      status = play_watching(path);
    else
      play(path);
    if (headless())
      for (const shot_request_t& shot : qvplay_options.shots)
        if (shot.tick > platform_reads())
          std::fprintf(stderr, "qvplay: no screenshot for tick %llu: the game ended at tick %llu\n",
                       static_cast<unsigned long long>(shot.tick),
                       static_cast<unsigned long long>(platform_reads()));
    if (direct_start()) end_program(status);
  }
}

int SDL_main(int, char**) {
  vdIniciaTodo();
  vdCore();
}

void shell_quit() { end_program(0); }

uint32_t game_buttons(uint32_t live) {
  const uint64_t tick = game_ticks + 1;  // the tick these buttons are for
  uint32_t buttons = live;
  if (replaying) {
    if (replay_header.end_tick != 0 && tick > replay_header.end_tick) {
      replaying = false;  // the record is over: the player takes over
      if (!headless()) notice_show("The record ends here: play on");
    } else {
      while (replay_at < replay_steps.size() && replay_steps[replay_at].tick <= tick) ++replay_at;
      buttons = replay_at == 0 ? 0 : replay_steps[replay_at - 1].buttons;
    }
  }
  if (session.buttons.empty() || session.buttons.back().buttons != buttons) session.buttons.push_back({tick, buttons});
  if (recording && buttons != recorded_buttons) {
    file_write(record_writer, record_input_line(tick, buttons));
    recorded_buttons = buttons;
  }
  return buttons;
}
