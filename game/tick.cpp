// The tick of a running game, shared by every front end.
#include "game/tick.h"

#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"

int64_t game_clock_at(uint64_t tick) { return static_cast<int64_t>(tick * 1'000'000 / 60); }

bool game_input(qvlua_t* host, uint32_t held, uint32_t pressed, const pixels_t* screen) {
  // The script's slots, set in this order; L (slot 9) on its own because of
  // the L-with-R command, and Select only in the tick its press begins.
  struct slot_t {
    uint32_t bit;
    int slot;
  };
  static const slot_t before_l[] = {{PSP_UP, 1},    {PSP_DOWN, 2},   {PSP_LEFT, 3},   {PSP_RIGHT, 4},
                                    {PSP_CROSS, 6}, {PSP_CIRCLE, 5}, {PSP_SQUARE, 8}, {PSP_TRIANGLE, 7}};
  static const slot_t after_l[] = {{PSP_RTRIGGER, 10}, {PSP_START, 16}};
  constexpr int SLOT_L1 = 9;
  bool leave = false;
  for (int slot = 0; slot < QVLUA_BUTTONS; ++slot) qvlua_set_button(host, slot, 0);
  for (const slot_t& mapping : before_l)
    if (held & mapping.bit) qvlua_set_button(host, mapping.slot, 1);
  if (held & PSP_LTRIGGER) {
    if (held & PSP_RTRIGGER) leave = true;
    qvlua_set_button(host, SLOT_L1, 1);
  }
  for (const slot_t& mapping : after_l)
    if (held & mapping.bit) qvlua_set_button(host, mapping.slot, 1);
  if (pressed & held & PSP_SELECT) {
    if (screen != nullptr) present_clear(*screen);
    qvlua_set_button(host, QVLUA_SELECT_SLOT, 1);
  }
  return leave;
}

int game_button_slot(uint32_t bit) {
  static const uint32_t slot_bits[QVLUA_BUTTONS] = {
      0, PSP_UP, PSP_DOWN, PSP_LEFT, PSP_RIGHT, PSP_CIRCLE, PSP_CROSS, PSP_TRIANGLE, PSP_SQUARE,
      PSP_LTRIGGER, PSP_RTRIGGER, 0, 0, 0, 0, PSP_SELECT, PSP_START,
  };
  for (int slot = 1; slot < QVLUA_BUTTONS; ++slot)
    if (slot_bits[slot] == bit) return slot;
  return 0;
}

game_tick_result_t game_tick(qvlua_t* host, const game_tick_t& tick, const game_tick_hooks_t& hooks) {
  game_tick_result_t result{};
  result.leave = game_input(host, tick.held, tick.pressed, tick.screen);
  if (hooks.before_script != nullptr) hooks.before_script();
  qvlua_tick(host, tick.clock_us);
  if (hooks.after_script != nullptr) hooks.after_script();
  result.stopped = qvlua_stopped(host);
  if (result.stopped) return result;  // the game ends here: nothing more of this tick
  if (tick.drawn && tick.screen != nullptr) {
    game_draw_frame(host, tick.special, *tick.screen);
  } else {
    bk_sprites_upkeep();
    game_note_layout(host, tick.special);
  }
  result.sound = bk_sound_mix();
  return result;
}
