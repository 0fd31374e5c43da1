// A game's screen at one tick, played headless in qvr's own process.
#include "tools/game_shot.h"

#include <array>
#include <memory>

#include "game/buttons.h"
#include "game/session.h"

bool game_shot(qvrom_t& rom, const std::string& name, rle_picture_t& shot, std::string& problem) {
  qvlua_t host{};
  game_start_t start;
  start.rom = &rom;
  start.name = name;
  if (game_start(&host, start) != 0) {
    const char* why = qvlua_create_error();
    problem = std::string("the game does not start: ") + (why != nullptr && *why != '\0' ? why : "its script failed");
    return false;
  }
  // The screen is held on the heap as SCREEN_WIDTH × SCREEN_HEIGHT 16-bit pixels, and `pixels`
  // views it with a row stride of two bytes per pixel.
  auto screen = std::make_unique<std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT>>();
  const pixels_t pixels{reinterpret_cast<uint8_t*>(screen->data()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2};
  bool stopped = false;
  // Runs ticks 1 to GAME_SHOT_TICK with 0 passed for the buttons; the last argument is true only
  // on the final tick, whose screen is kept. A step that reports a stop ends the loop early.
  for (uint64_t tick = 1; tick <= GAME_SHOT_TICK && !stopped; ++tick)
    stopped = game_step(&host, 0, &pixels, tick == GAME_SHOT_TICK).stopped;
  // The session is ended before `stopped` is checked, so it is ended on both the success and the
  // failure path.
  game_end(&host);
  if (stopped) {
    problem = "the game stopped responding before its screen could be taken";
    return false;
  }
  shot = rle_picture_t{SCREEN_WIDTH, SCREEN_HEIGHT, {}};
  shot.rgba.reserve(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 4);
  for (const uint16_t pixel : *screen) {
    const present_rgb_t c = present_rgb_of(pixel);
    // Each 16-bit pixel is turned into its presented colour, with alpha always 255, so the shot is
    // opaque.
    shot.rgba.insert(shot.rgba.end(), {c.red, c.green, c.blue, 255});
  }
  return true;
}
