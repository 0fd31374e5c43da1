// The whole windowed frame at scale 2: a 480 × 272 background presented onto
// the screen (video_cb) and flipped to the window, with the window at the
// display's own depth (one pass that enlarges and converts) and, for
// comparison in the same run, at 16 bits as before (SDL converts at the
// flip); beside the memcpy of the window's bytes.
//
// Run it in a real window: under Xvfb, for example
//   xvfb-run -s "-screen 0 1280x1024x24" build/bench/window_bench
// Under SDL's dummy driver the flip shows nothing and costs nothing.
#include <SDL/SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/window.h"
#include "shell/debug_overlay.h"
#include "shell/shell.h"
#include "shell/window.h"
#include "tests/support/host_harness.h"

namespace {

constexpr int SCALE = 2;

// Opens (or reopens) the window at `depth` bits (0: the display's).
SDL_Surface* open_window(int depth) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) SDL_Init(SDL_INIT_VIDEO);
  platform_options_t options;
  options.scale = SCALE;
  options.window_depth = depth;
  if (screen != nullptr) SDL_FreeSurface(screen);
  screen = platform_open_screen(options);
  return SDL_GetVideoSurface();
}

std::vector<uint16_t> background(uint32_t seed) {
  std::vector<uint16_t> pixels(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>((i + seed) * 2654435761u >> 16);
  return pixels;
}

// Frames one after another: with argument 0 every row of every frame differs
// from the last (the worst case); with 1 a 32 × 32 sprite moves over a still
// background, as in a game.
void frames(benchmark::State& state, int depth) {
  SDL_Surface* window = open_window(depth);
  if (window == nullptr || screen == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  std::vector<uint16_t> fb[2] = {background(0), background(1)};
  std::vector<uint16_t> still = background(0);
  const bool every_row = state.range(0) == 0;
  uint32_t n = 0;
  for (auto _ : state) {
    if (every_row) {
      video_cb(fb[n & 1].data(), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2);
    } else {
      state.PauseTiming();
      still = fb[0];
      const uint32_t x = n * 3 % (SCREEN_WIDTH - 32), y = n * 2 % (SCREEN_HEIGHT - 32);
      for (uint32_t r = 0; r < 32; ++r)
        std::fill_n(still.begin() + (y + r) * SCREEN_WIDTH + x, 32, static_cast<uint16_t>(0xF800));
      state.ResumeTiming();
      video_cb(still.data(), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2);
    }
    ++n;
  }
  state.counters["window_bits"] = window->format->BitsPerPixel;
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The window at the display's depth: the present path.
void BM_WindowFrameDisplayDepth(benchmark::State& state) { frames(state, 0); }

// The window 16 bits deep, as before: SDL converts the pixels at the flip.
void BM_WindowFramePrevious16Bit(benchmark::State& state) { frames(state, 16); }

// The one-pass enlargement and conversion alone, into the window's surface,
// without presenting or flipping.
void BM_WindowEnlargeOnly(benchmark::State& state) {
  SDL_Surface* window = open_window(0);
  if (window == nullptr || screen == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  platform_conversion_t conversion = platform_conversion(window->format);
  for (auto _ : state) {
    platform_enlarge(screen, window, SCALE, conversion);
    benchmark::ClobberMemory();
  }
}

// The flip alone: the window's bytes to the display.
void BM_WindowFlipOnly(benchmark::State& state) {
  SDL_Surface* window = open_window(0);
  if (window == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) SDL_Flip(window);
}

// The floor: the bytes of a window at the display's depth, copied once.
void BM_WindowBytesMemcpy(benchmark::State& state) {
  SDL_Surface* window = open_window(0);
  if (window == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  const size_t bytes = static_cast<size_t>(window->pitch) * window->h;
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The debug overlay (F3) over a frame: drawn from its rendered lines, as at
// every frame (argument 0), and with its lines rendered afresh first, as a
// few times a second (argument 1). Its share of a frame is the first plus a
// fifteenth of the second.
void BM_DebugOverlay(benchmark::State& state) {
  if (open_window(0) == nullptr || screen == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  if (TTF_WasInit() == 0) TTF_Init();
  game_t game;
  if (game.create("return function() end") != 0) {
    state.SkipWithError("no game");
    return;
  }
  const bool render = state.range(0) == 1;
  debug_overlay_set(true);
  debug_overlay_tick(&game.host, true, 0);
  for (auto _ : state) {
    if (render) {
      debug_overlay_reset();
      debug_overlay_tick(&game.host, true, 0);
    }
    debug_overlay_draw(screen);
    benchmark::ClobberMemory();
  }
  debug_overlay_set(false);
}

BENCHMARK(BM_DebugOverlay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFrameDisplayDepth)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFramePrevious16Bit)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowEnlargeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFlipOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowBytesMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
