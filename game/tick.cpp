// The tick of a running game, shared by every front end.
#include "game/tick.h"

#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"

int64_t game_clock_at(uint64_t tick) { return static_cast<int64_t>(tick * 1'000'000 / 60); }

namespace {

// The script's slot of each button, in the order game_input sets them.
struct slot_t {
  uint32_t bit;
  int slot;
};
constexpr slot_t button_slots[] = {
    {PSP_UP, 1},    {PSP_DOWN, 2},        {PSP_LEFT, 3},       {PSP_RIGHT, 4},      {PSP_CROSS, 6},
    {PSP_CIRCLE, 5}, {PSP_SQUARE, 8},     {PSP_TRIANGLE, 7},   {PSP_LTRIGGER, 9},   {PSP_RTRIGGER, 10},
    {PSP_START, 16}, {PSP_SELECT, QVLUA_SELECT_SLOT},
};

game_tick_times_t last_times;

}  // namespace

bool game_input(qvlua_t* host, uint32_t held, uint32_t pressed, const pixels_t* screen) {
  // L with R is the leave command; Select counts only in the tick its press
  // begins, and clears the screen, as the zoom may change.
  for (int slot = 0; slot < QVLUA_BUTTONS; ++slot) qvlua_set_button(host, slot, 0);
  for (const slot_t& mapping : button_slots) {
    if (!(held & mapping.bit)) continue;
    if (mapping.bit == PSP_SELECT) {
      if (!(pressed & PSP_SELECT)) continue;
      if (screen != nullptr) present_clear(*screen);
    }
    qvlua_set_button(host, mapping.slot, 1);
  }
  return (held & PSP_LTRIGGER) && (held & PSP_RTRIGGER);
}

int game_button_slot(uint32_t bit) {
  for (const slot_t& mapping : button_slots)
    if (mapping.bit == bit) return mapping.slot;
  return 0;
}

game_tick_result_t game_tick(qvlua_t* host, const game_tick_t& tick, const game_tick_hooks_t& hooks) {
  game_tick_result_t result{};
  result.leave = game_input(host, tick.held, tick.pressed, tick.screen);
  if (hooks.before_script != nullptr) hooks.before_script();
  const int64_t script_start = qvlua_steady_us();
  qvlua_tick(host, tick.clock_us);
  const int64_t script_end = qvlua_steady_us();
  if (hooks.after_script != nullptr) hooks.after_script();
  last_times.script_us = script_end - script_start;
  result.stopped = qvlua_stopped(host);
  if (result.stopped) return result;  // the game ends here: nothing more of this tick
  const int64_t draw_start = qvlua_steady_us();
  if (tick.drawn && tick.screen != nullptr) {
    game_draw_frame(host, tick.special, *tick.screen, tick.clock_us);
  } else {
    bk_sprites_upkeep();
    game_note_layout(host, tick.special);
  }
  const int64_t sound_start = qvlua_steady_us();
  result.sound = bk_sound_mix();
  last_times.draw_us = sound_start - draw_start;
  last_times.sound_us = qvlua_steady_us() - sound_start;
  return result;
}

game_tick_times_t game_last_tick_times() { return last_times; }
