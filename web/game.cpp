// The web page's platform layer, C++ side: a game opened from the bytes of a
// ROM the page fetched, picked or was given, and run one tick at a time
// through the running game's session (game/), in the game's worker
// (game_worker.js). The worker reads the frame (RGBA, for a canvas), the
// tick's sound and the value record straight from this module's memory.
// One worker, and so one module, plays one game: its memory goes back to the
// browser when the page ends the worker.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/bk_sound.h"
#include "game/debug_info.h"
#include "game/lcd.h"
#include "game/present.h"
#include "game/record.h"
#include "game/session.h"
#include "host/qvlua.h"
#include "host/value_store.h"
#include "rom/qvrom.h"
#include "rom/rom_file.h"

namespace {

// One game at a time, as on the desktop.
struct web_game_t {
  std::string name;          // the ROM's file name
  uint8_t* file = nullptr;   // the ROM file's bytes, until it is opened
  size_t file_size = 0;
  rom_image_t image;         // the ROM's uncompressed image, which the container reads in place
  qvrom_t rom{};
  bool rom_open = false;
  qvlua_t host{};
  bool running = false;
  uint32_t held = 0;         // the buttons held now
  game_load_t* load = nullptr;  // a quick load under way
};

web_game_t game;

// The screen in RGB565, as the shared presentation draws it, and in RGBA for
// the page's canvas.
std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT> screen565{};
std::array<uint8_t, SCREEN_WIDTH * SCREEN_HEIGHT * 4> screen_rgba{};
std::array<int16_t, BK_SOUND_VALUES> tick_sound{};
std::string message;        // why an open, a start or a quick load failed
std::string reported_text;  // the script error last given to the page
std::string save_text;      // the last quick save made
uint32_t last_pressed = 0;  // the buttons newly down at the last tick
// What outlives a game (qvlua_carried_t) as six words, which the worker hands
// to the next game's worker: random's and math.random's states (low word
// first), the zoom, Select held.
std::array<uint32_t, 6> carried_words{};

pixels_t screen_pixels() {
  return {reinterpret_cast<uint8_t*>(screen565.data()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2};
}

// The pixel as the desktop player's screenshots show it, in the canvas's RGBA.
uint32_t rgba_of(uint16_t p) {
  const present_rgb_t c = present_rgb_of(p);
  return c.red | uint32_t{c.green} << 8 | uint32_t{c.blue} << 16 | 0xFF000000u;
}

// The worker hears of every saved value at once (Module.onValues), so that a
// game ended for not answering loses none of them; and of a big ROM's reading
// (Module.onProgress), which also tells the page the worker is alive.
EM_JS(void, hand_on_values, (const uint8_t* record, int size), {
  if (Module["onValues"]) Module["onValues"](HEAPU8.slice(record, record + size));
});
EM_JS(void, tell_progress, (double done, double total), {
  if (Module["onProgress"]) Module["onProgress"](done, total);
});

void on_value_saved() { hand_on_values(qvlua_value_record(), VALUE_STORE_BYTES); }

void on_rom_progress(void*, size_t read) {
  tell_progress(static_cast<double>(read), static_cast<double>(game.file_size));
}

void forget_file() {
  std::free(game.file);
  game.file = nullptr;
  game.file_size = 0;
}

void close_game() {
  if (game.load != nullptr) game_load_end(&game.host, game.load, false);
  game.load = nullptr;
  if (game.running) game_end(&game.host);
  game.running = false;
  if (game.rom_open) qvrom_destroy(&game.rom);
  game.rom_open = false;
  forget_file();
}

}  // namespace

extern "C" {

// Room for a ROM file of `size` bytes, or null: the worker copies it there
// and opens it.
EMSCRIPTEN_KEEPALIVE uint8_t* qv_rom_buffer(int size) {
  close_game();
  if (size < 0) return nullptr;
  game.file = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
  game.file_size = game.file != nullptr ? static_cast<size_t>(size) : 0;
  return game.file;
}

// Reads the ROM file in qv_rom_buffer as the desktop reads a ROM file (every
// bzip2 stream, the image's size limit), telling progress as it goes. 0 when
// it opens; otherwise qv_message says why, in the words of `qvr check`.
EMSCRIPTEN_KEEPALIVE int qv_open(const char* name) {
  message.clear();
  game.name = name;
  if (game.file == nullptr) {
    message = "no ROM";
    return -1;
  }
  FILE* file = game.file_size > 0 ? fmemopen(game.file, game.file_size, "rb") : nullptr;
  qvrom_load_t load;
  if (file != nullptr) {
    load = qvrom_load_stream(&game.rom, file, game.image, {on_rom_progress, nullptr});
    std::fclose(file);
  } else {
    load.problem = "the file is empty";
  }
  forget_file();
  if (load.result != QVROM_OK) {
    message = qvrom_error_message(load.result);
    if (!load.problem.empty()) message += ": " + load.problem;
    return -1;
  }
  game.rom_open = true;
  return 0;
}

// Starts the game opened by qv_open with the value record as the worker left
// it. 0 when it runs; otherwise qv_message says why.
EMSCRIPTEN_KEEPALIVE int qv_start() {
  message.clear();
  reported_text.clear();
  if (!game.rom_open) {
    message = "no ROM";
    return -1;
  }
  game.held = 0;
  last_pressed = 0;
  qvlua_set_value_listener(on_value_saved);
  game_forget_layout();
  screen565.fill(0);
  // The session's rule, the desktop's: the random generators go on from the
  // last game played on the page (the worker puts them back); the zoom is
  // off, as the desktop's menu leaves it when a game is chosen.
  bIsZoomEnabled = false;
  game_start_t start;
  start.rom = &game.rom;
  start.image = record_image_hash(game.image.data(), game.image.size());
  start.name = game.name;
  if (game_start(&game.host, start) != 0) {
    const char* why = qvlua_create_error();
    message = why != nullptr ? why : "the game's script failed";
    return -1;
  }
  game.running = true;
  return 0;
}

// The LCD look (game/lcd.h) from the page's settings, as lcd_look_parse's
// word ("strong,contrast=120,unlit=on"): from the next frame drawn on. 0, or
// -1 with qv_message saying why when it is no look (the look stays).
EMSCRIPTEN_KEEPALIVE int qv_set_look(const char* word) {
  message.clear();
  lcd_look_t look;
  if (!lcd_look_parse(word, look, message)) return -1;
  lcd_set_look(look);
  return 0;
}

// The buttons held from now on (PSP_* bits: the page's keys, pads and touch).
EMSCRIPTEN_KEEPALIVE void qv_set_buttons(uint32_t held) { game.held = held; }
EMSCRIPTEN_KEEPALIVE uint32_t qv_last_buttons() { return game_last_buttons(); }
EMSCRIPTEN_KEEPALIVE uint32_t qv_last_pressed() { return last_pressed; }

// One tick, drawn onto the screen when `drawn` (qv_frame converts it for the
// canvas). Returns 0 while the game goes on, 1 when the player asked to leave
// (L with R), 2 when its script stopped responding, -1 when no game runs.
EMSCRIPTEN_KEEPALIVE int qv_tick(int drawn) {
  if (!game.running || game.load != nullptr) return -1;
  const pixels_t screen = screen_pixels();
  const game_step_t step = game_step(&game.host, game.held, &screen, drawn != 0);
  if (step.stopped) return 2;
  last_pressed = step.pressed;
  std::memcpy(tick_sound.data(), step.sound, sizeof tick_sound);
  return step.leave ? 1 : 0;
}

// ---- Quick save and load, in the desktop's format and by its rules: a save
// is the game's log; a load plays the saved game again to its tick, with the
// values as they are now, while the running game waits set aside.

// The quick save's text, or null (qv_message says why).
EMSCRIPTEN_KEEPALIVE const char* qv_quick_save() {
  message.clear();
  if (!game.running || game.load != nullptr) {
    message = "no game runs";
    return nullptr;
  }
  std::string problem;
  if (!game_log_text(true, save_text, problem)) {
    message = problem;
    return nullptr;
  }
  return save_text.c_str();
}

// Begins loading the quick save `text`: 0, or -1 with qv_message saying why
// (the running game goes on).
EMSCRIPTEN_KEEPALIVE int qv_load_begin(const char* text) {
  message.clear();
  if (!game.running || game.load != nullptr) {
    message = "no game runs";
    return -1;
  }
  std::string problem;
  game.load = game_load_begin(&game.host, text, game.name, problem);
  if (game.load == nullptr) {
    message = problem;
    return -1;
  }
  return 0;
}

// Plays up to `ticks` ticks of the load. Returns 1 once the saved tick is
// reached (the loaded game is then the one running), 0 while there is more,
// -1 when the loaded game stopped responding (the running game comes back).
EMSCRIPTEN_KEEPALIVE int qv_load_steps(int ticks) {
  if (game.load == nullptr) return -1;
  const pixels_t screen = screen_pixels();
  for (int i = 0; i < ticks && !game_load_done(game.load); ++i) {
    if (game_load_step(&game.host, game.load, &screen).stopped) {
      game_load_end(&game.host, game.load, false);
      game.load = nullptr;
      message = "the saved game stopped responding while it was played again";
      return -1;
    }
  }
  if (!game_load_done(game.load)) return 0;
  game_load_end(&game.host, game.load, true);
  game.load = nullptr;
  reported_text.clear();
  return 1;
}
EMSCRIPTEN_KEEPALIVE double qv_load_target() {
  return game.load != nullptr ? static_cast<double>(game_load_target(game.load)) : 0;
}

// Gives the load up: the game set aside comes back as it was.
EMSCRIPTEN_KEEPALIVE void qv_load_cancel() {
  if (game.load != nullptr) game_load_end(&game.host, game.load, false);
  game.load = nullptr;
}

// ---- What outlives a game: read after ticks (qv_carried), put back before a
// start (qv_carried filled, then qv_put_carried).
EMSCRIPTEN_KEEPALIVE uint32_t* qv_carried() {
  const qvlua_carried_t carried = qvlua_carried();
  carried_words = {static_cast<uint32_t>(carried.random), static_cast<uint32_t>(carried.random >> 32),
                   static_cast<uint32_t>(carried.math_random), static_cast<uint32_t>(carried.math_random >> 32),
                   carried.zoom ? 1u : 0u, carried.select_held ? 1u : 0u};
  return carried_words.data();
}
EMSCRIPTEN_KEEPALIVE void qv_put_carried() {
  qvlua_carried_t carried;
  carried.random = carried_words[0] | static_cast<uint64_t>(carried_words[1]) << 32;
  carried.math_random = carried_words[2] | static_cast<uint64_t>(carried_words[3]) << 32;
  carried.zoom = carried_words[4] != 0;
  carried.select_held = carried_words[5] != 0;
  qvlua_set_carried(carried);
}

// The controller's buttons as the page names them (game/buttons.h): their
// names, a space between, and the bit of one of them (0 for no such name).
EMSCRIPTEN_KEEPALIVE const char* qv_button_names() {
  static std::string names;
  if (names.empty())
    for (const button_name_t& button : BUTTON_NAMES) names += (names.empty() ? "" : " ") + std::string(button.name);
  return names.c_str();
}
EMSCRIPTEN_KEEPALIVE uint32_t qv_button_bit(const char* name) {
  uint32_t bits = 0;
  return game_button_bits(name, bits) ? bits : 0;
}

// The screen's hash (present_screen_hash) in 16 hex digits, for the table of
// the bundled games' screens.
EMSCRIPTEN_KEEPALIVE const char* qv_screen_hash() {
  static char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(present_screen_hash(screen_pixels())));
  return text;
}

// The screen in RGBA, converted now: only the frames the page shows are.
EMSCRIPTEN_KEEPALIVE uint8_t* qv_frame() {
  auto* out = reinterpret_cast<uint32_t*>(screen_rgba.data());
  for (size_t i = 0; i < screen565.size(); ++i) out[i] = rgba_of(screen565[i]);
  return screen_rgba.data();
}
EMSCRIPTEN_KEEPALIVE int16_t* qv_sound() { return tick_sound.data(); }
EMSCRIPTEN_KEEPALIVE int qv_sound_values() { return BK_SOUND_VALUES; }
EMSCRIPTEN_KEEPALIVE uint8_t* qv_values() { return qvlua_value_record(); }
EMSCRIPTEN_KEEPALIVE int qv_values_size() { return VALUE_STORE_BYTES; }
EMSCRIPTEN_KEEPALIVE double qv_ticks() { return static_cast<double>(game_ticks()); }

// A script error not yet shown (its first line and place), else null.
EMSCRIPTEN_KEEPALIVE const char* qv_new_error() {
  if (!game.running) return nullptr;
  const char* error = qvlua_last_error(&game.host);
  if (error == nullptr || reported_text == error) return nullptr;
  reported_text = error;
  return reported_text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* qv_message() { return message.c_str(); }

// The debug overlay's lines for the running game, one a line; the page counts
// the frames and ticks a second.
EMSCRIPTEN_KEEPALIVE const char* qv_debug_lines(double frames_per_second, double ticks_per_second) {
  static std::string text;
  text.clear();
  if (game.running)
    for (const std::string& line : game_debug_lines(&game.host, {frames_per_second, ticks_per_second}))
      text += line + "\n";
  return text.c_str();
}

// Ends the game (its finalisers run and may still save values, which the
// worker hands on as they come).
EMSCRIPTEN_KEEPALIVE void qv_end() {
  close_game();
  qvlua_set_value_listener(nullptr);
}

}  // extern "C"

int main() { return 0; }
