// The LCD look's cost per presented frame, over Egg Catch as it plays (its
// ROM as the build packs it, 120 ticks in): the frame drawn and presented
// (sprites drawn, the 480 × 272 screen presented, sprites erased) without
// the look and with each level, the look's own pass alone, and memcpy of the
// 480 × 272 frame as the reference. Each frame is 1/60 s of the game's clock
// after the last, so the liquid crystal moves every time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/lcd.h"
#include "game/present.h"
#include "game/session.h"
#include "tests/support/host_harness.h"

namespace {

constexpr int64_t TICK_US = 16'667;

// The looks measured: off, soft, strong, strong with every part on, and the
// contrast alone and the unlit segments alone (no fading, no shadow).
const lcd_look_t LOOKS[] = {
    {lcd_level_t::off, 100, lcd_unlit_t::off},  {lcd_level_t::soft, 100, lcd_unlit_t::off},
    {lcd_level_t::strong, 100, lcd_unlit_t::off}, {lcd_level_t::strong, 140, lcd_unlit_t::on},
    {lcd_level_t::off, 140, lcd_unlit_t::off},  {lcd_level_t::off, 100, lcd_unlit_t::on},
};

struct playing_t {
  game_t game;
  std::vector<uint16_t> pixels = std::vector<uint16_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
  pixels_t screen{reinterpret_cast<uint8_t*>(pixels.data()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2};
  bool ok = false;
  int64_t clock = 0;

  playing_t() {
    ok = game.open(std::string(QVPLAY_ROMS) + "/Egg Catch.qvr") == 0;
    for (int tick = 0; ok && tick < 120; ++tick) game_step(&game.host, 0, &screen, true);
    clock = game_clock_at(game_ticks());
  }
};

playing_t& playing() {
  static playing_t game;
  return game;
}

void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<uint16_t> from(SCREEN_WIDTH * SCREEN_HEIGHT, 0x1234), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 2);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameMemcpy);

// The whole frame, as a drawn tick draws it.
void BM_DrawFrame(benchmark::State& state) {
  playing_t& p = playing();
  if (!p.ok) {
    state.SkipWithError("Egg Catch does not start");
    return;
  }
  lcd_set_look(LOOKS[state.range(0)]);
  for (auto _ : state) {
    p.clock += TICK_US;
    game_draw_frame(&p.game.host, game_special(), p.screen, p.clock);
    benchmark::ClobberMemory();
  }
  lcd_set_look({});
}
BENCHMARK(BM_DrawFrame)->ArgName("look")->DenseRange(0, 5);

// The look's pass alone over the presented frame.
void BM_LcdApply(benchmark::State& state) {
  playing_t& p = playing();
  if (!p.ok) {
    state.SkipWithError("Egg Catch does not start");
    return;
  }
  lcd_set_look(LOOKS[state.range(0)]);
  p.clock += TICK_US;
  game_draw_frame(&p.game.host, game_special(), p.screen, p.clock);
  const std::vector<uint16_t> frame = p.pixels;
  const present_rect_t area{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
  for (auto _ : state) {
    std::memcpy(p.pixels.data(), frame.data(), frame.size() * 2);
    lcd_apply(p.screen, area, TICK_US, false);
    benchmark::ClobberMemory();
  }
  lcd_set_look({});
}
BENCHMARK(BM_LcdApply)->ArgName("look")->DenseRange(1, 5);

}  // namespace
