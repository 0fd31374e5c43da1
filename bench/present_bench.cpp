// The cost of presenting one frame (the window copy plus SDL_SoftStretchWYN
// onto 480 × 272), beside SDL 1.2's own SDL_SoftStretch and a plain memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/window.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

// A window of the given size, the scratch surface it is copied to, and the
// 480 × 272 RGB565 screen; the flip to a window is not part of the work.
struct frame_t {
  uint32_t width, height;
  std::vector<uint16_t> pixels;
  SDL_Surface* scratch;
  SDL_Surface* target;
  present_layout_t layout;

  frame_t(uint32_t w, uint32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    scratch = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    target = SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 16, 0xF800, 0x07E0, 0x001F, 0);
    layout = present_layout(w, h, 0, false);
  }
  ~frame_t() {
    SDL_FreeSurface(scratch);
    SDL_FreeSurface(target);
  }
  void copy_window() {
    auto* rows = static_cast<uint8_t*>(scratch->pixels);
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(rows + static_cast<size_t>(y) * scratch->pitch, pixels.data() + static_cast<size_t>(y) * width,
                  static_cast<size_t>(width) * 2);
  }
};

void set_counters(benchmark::State& state, const frame_t& frame) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.width * frame.height * 2);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PresentSoftStretchWYN(benchmark::State& state) {
  frame_t frame(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  for (auto _ : state) {
    frame.copy_window();
    const present_rect_t s = frame.layout.source, d = frame.layout.destination;
    SDL_Rect source{s.x, s.y, s.w, s.h}, destination{d.x, d.y, d.w, d.h};
    benchmark::DoNotOptimize(SDL_SoftStretchWYN(frame.scratch, &source, frame.target, &destination,
                                                frame.layout.band_trim, frame.layout.band_top,
                                                frame.layout.band_end));
    benchmark::ClobberMemory();
  }
  set_counters(state, frame);
}

void BM_PresentSDLSoftStretch(benchmark::State& state) {
  frame_t frame(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  for (auto _ : state) {
    frame.copy_window();
    const present_rect_t s = frame.layout.source, d = frame.layout.destination;
    SDL_Rect source{s.x, s.y, s.w, s.h}, destination{d.x, d.y, d.w, d.h};
    benchmark::DoNotOptimize(SDL_SoftStretch(frame.scratch, &source, frame.target, &destination));
    benchmark::ClobberMemory();
  }
  set_counters(state, frame);
}

// The floor: the window's bytes copied once, contiguously.
void BM_PresentMemcpy(benchmark::State& state) {
  frame_t frame(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  std::vector<uint16_t> copy(frame.pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.pixels.data(), frame.pixels.size() * 2);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, frame);
}

// The whole presentation of a game's frame (video_cb, without a window): a
// 480 × 272 background, and Tower Climb's 480 × 560 one shrunk to the screen.
void BM_VideoCb(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0)), height = static_cast<uint32_t>(state.range(1));
  std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
  screen = SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 16, 0xF800, 0x07E0, 0x001F, 0);
  inNeedsSpecialZoom = 0;
  bIsZoomEnabled = false;
  for (auto _ : state) {
    video_cb(pixels.data(), width, height, width * 2);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(screen);
  screen = nullptr;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 2);
}

BENCHMARK(BM_PresentSoftStretchWYN)->Args({480, 272})->Args({1196, 500});
BENCHMARK(BM_VideoCb)->Args({480, 272})->Args({480, 560});
BENCHMARK(BM_PresentSDLSoftStretch)->Args({480, 272})->Args({1196, 500});
BENCHMARK(BM_PresentMemcpy)->Args({480, 272})->Args({480, 560})->Args({1196, 500});

}  // namespace

// The smooth picture that fills a fullscreen window where whole steps leave
// a border: a 480 × 272 screen into the largest rectangle of its shape in a
// 32-bit surface of the display's size.
void BM_SmoothFit(benchmark::State& state) {
  SDL_Surface* source = SDL_CreateRGBSurface(SDL_SWSURFACE, 480, 272, 16, 0xF800, 0x07E0, 0x001F, 0);
  auto* pixels = static_cast<uint16_t*>(source->pixels);
  for (int i = 0; i < 480 * 272; ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
  SDL_Surface* target = SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(state.range(0)),
                                             static_cast<int>(state.range(1)), 32, 0xFF0000, 0xFF00, 0xFF, 0);
  const platform_conversion_t conversion = platform_conversion(target->format);
  for (auto _ : state) {
    platform_smooth_fit(source, target, conversion);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(target);
  SDL_FreeSurface(source);
}
BENCHMARK(BM_SmoothFit)->Args({1280, 800})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
