// The web page's platform layer, C++ side: a game opened from the bytes of a
// ROM the page fetched, picked or was given, and run one tick at a time
// through the running game's session (game/), in the page's game worker
// (game_worker.js), which reads the frame (RGBA, for a canvas), the tick's
// sound and the value record straight from this module's memory.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/bk_sound.h"
#include "game/session.h"
#include "host/qvlua.h"
#include "host/value_store.h"
#include "rom/qvrom.h"

namespace {

// One game at a time, as on the desktop.
struct web_game_t {
  qvrom_t rom{};
  bool rom_open = false;
  qvlua_t host{};
  bool running = false;
  uint8_t* image = nullptr;  // the ROM's bytes, which the container reads in place
  size_t image_size = 0;
  uint32_t held = 0;  // the buttons held now
};

web_game_t game;

// The screen in RGB565, as the shared presentation draws it, and in RGBA for
// the page's canvas.
std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT> screen565{};
std::array<uint8_t, SCREEN_WIDTH * SCREEN_HEIGHT * 4> screen_rgba{};
std::array<int16_t, BK_SOUND_VALUES> tick_sound{};
std::string message;  // why a start failed, or the newest script error
std::string reported_text;  // the script error last given to the page
uint32_t last_pressed = 0;  // the buttons newly down at the last tick
// What outlives a game (qvlua_carried_t) as six words, for the worker to hand
// to the next game's worker: random and math.random's states (low word
// first), the zoom, Select held.
std::array<uint32_t, 6> carried_words{};

// Each 5- or 6-bit channel widened by repeating its top bits, as the desktop
// player's screenshots widen them, so both give the same picture.
uint32_t rgba_of(uint16_t p) {
  const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
  return ((r << 3) | (r >> 2)) | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2)) << 16 | 0xFF000000u;
}

// The worker hears of every saved value at once (Module.onValues), so that a
// game ended for not answering loses none of them.
EM_JS(void, hand_on_values, (const uint8_t* record, int size), {
  if (Module["onValues"]) Module["onValues"](HEAPU8.slice(record, record + size));
});

void on_value_saved() { hand_on_values(qvlua_value_record(), VALUE_STORE_BYTES); }

void close_game() {
  if (game.running) game_end(&game.host);
  game.running = false;
  if (game.rom_open) qvrom_destroy(&game.rom);
  game.rom_open = false;
  std::free(game.image);
  game.image = nullptr;
  game.image_size = 0;
}

}  // namespace

extern "C" {

// Room for a ROM of `size` bytes, or null: the page copies it there and
// starts it.
EMSCRIPTEN_KEEPALIVE uint8_t* qv_rom_buffer(int size) {
  close_game();
  if (size < 0) return nullptr;
  game.image = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
  game.image_size = game.image != nullptr ? static_cast<size_t>(size) : 0;
  return game.image;
}

// Starts the game whose ROM is in qv_rom_buffer, named `name` (its file
// name, "Egg Catch.qvr"), with the value record as the page left it. 0 when
// it runs; otherwise qv_message says why.
EMSCRIPTEN_KEEPALIVE int qv_start(const char* name) {
  message.clear();
  reported_text.clear();
  if (game.image == nullptr) {
    message = "no ROM";
    return -1;
  }
  const int result = qvrom_init(&game.rom, game.image, game.image_size, 0);
  if (result != QVROM_OK) {
    message = qvrom_error_message(result);
    return -1;
  }
  game.rom_open = true;
  game.held = 0;
  last_pressed = 0;
  qvlua_set_value_listener(on_value_saved);
  game_forget_layout();
  screen565.fill(0);
  // The session's rule, the desktop's: the random generators go on from the
  // last game played on the page; the zoom is off, as the desktop's menu
  // leaves it when a game is chosen.
  bIsZoomEnabled = false;
  game_start_t start;
  start.rom = &game.rom;
  start.image = record_image_hash(game.image, game.image_size);
  start.name = name;
  if (game_start(&game.host, start) != 0) {
    const char* why = qvlua_create_error();
    message = why != nullptr ? why : "the game's script failed";
    qvrom_destroy(&game.rom);
    game.rom_open = false;
    return -1;
  }
  game.running = true;
  return 0;
}

// The buttons held from now on (PSP_* bits: the page's keys, pads and touch).
EMSCRIPTEN_KEEPALIVE void qv_set_buttons(uint32_t held) { game.held = held; }
EMSCRIPTEN_KEEPALIVE uint32_t qv_last_buttons() { return game_last_buttons(); }

EMSCRIPTEN_KEEPALIVE uint32_t qv_last_pressed() { return last_pressed; }

// One tick. `drawn`: the frame is drawn onto the screen (qv_frame converts
// it for the canvas, when the worker shows it). Returns 0 while the game goes
// on, 1 when the player asked to leave (L with R), 2 when its script stopped
// responding, -1 when no game runs.
EMSCRIPTEN_KEEPALIVE int qv_tick(int drawn) {
  if (!game.running) return -1;
  pixels_t screen{reinterpret_cast<uint8_t*>(screen565.data()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2};
  const game_step_t step = game_step(&game.host, game.held, &screen, drawn != 0);
  if (step.stopped) return 2;
  last_pressed = step.pressed;
  std::memcpy(tick_sound.data(), step.sound, sizeof tick_sound);
  return step.leave ? 1 : 0;
}

// The carried state, read (qv_carried, after ticks) and put back before a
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
  const pixels_t screen{reinterpret_cast<uint8_t*>(screen565.data()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2};
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(present_screen_hash(screen)));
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
EMSCRIPTEN_KEEPALIVE uint64_t qv_ticks() { return game_ticks(); }

// A script error not yet shown (its first line and place), else null; the
// message of a failed start after qv_start.
EMSCRIPTEN_KEEPALIVE const char* qv_new_error() {
  if (!game.running) return nullptr;
  const char* error = qvlua_last_error(&game.host);
  if (error == nullptr || reported_text == error) return nullptr;
  reported_text = error;
  return reported_text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* qv_message() { return message.c_str(); }

// Ends the game; the value record stays for the page to keep.
EMSCRIPTEN_KEEPALIVE void qv_end() {
  close_game();
  qvlua_set_value_listener(nullptr);
}

}  // extern "C"

int main() { return 0; }
