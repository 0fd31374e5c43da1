// A realistic sprite frame (150 sprites over a 480 × 272 background, with
// opaque, transparent and translucent runs) drawn and erased, against plain
// memcpy moving the same bytes in the same pieces.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/bk_backgrnd.h"
#include "engine/bk_sprite.h"
#include "tests/support/rle_builder.h"

namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 272;
constexpr int SPRITES = 150;

// One drawn run: where it lands, its pixels and its length.
struct segment_t {
  size_t offset;
  const uint16_t* pixels;
  size_t length;
};

struct frame_t {
  std::vector<bk_image_t*> images;
  std::vector<std::vector<rle_row_t>> shapes;
  std::vector<segment_t> segments;
  size_t covered = 0;
};

// Rows of a sprite-like shape: a transparent margin, an outline of
// translucent pixels, an opaque body.
std::vector<rle_row_t> sprite_shape(std::mt19937& random, int w, int h) {
  std::vector<rle_row_t> rows;
  for (int r = 0; r < h; ++r) {
    rle_row_t row;
    int margin = static_cast<int>(random() % (w / 4 + 1));
    int edge = 2;
    int body = w - 2 * margin - 2 * edge;
    auto pixels = [&](int n) {
      std::vector<uint16_t> p(static_cast<size_t>(n));
      for (auto& v : p) v = static_cast<uint16_t>(random());
      return p;
    };
    if (margin > 0) row.push_back({0, static_cast<uint16_t>(margin), {}});
    uint16_t code = static_cast<uint16_t>(1 + random() % 3);
    row.push_back({code, static_cast<uint16_t>(edge), pixels(edge)});
    if (body > 0) row.push_back({4, static_cast<uint16_t>(body), pixels(body)});
    row.push_back({code, static_cast<uint16_t>(edge), pixels(edge)});
    if (margin > 0) row.push_back({0, static_cast<uint16_t>(margin), {}});
    rows.push_back(row);
  }
  return rows;
}

frame_t& frame() {
  static frame_t made = [] {
    frame_t f;
    bk_backgrnd_create(WIDTH, HEIGHT);
    bk_backgrnd_clear(0x39E7);
    bk_sprite_init();
    std::mt19937 random(7);
    for (int i = 0; i < SPRITES; ++i) {
      int w = 20 + static_cast<int>(random() % 41);
      int h = 20 + static_cast<int>(random() % 21);
      f.shapes.push_back(sprite_shape(random, w, h));
      bytes_t bytes = rle_image(w, f.shapes.back());
      bk_image_t* image = bk_image_create(bytes.data(), bytes.size());
      f.images.push_back(image);
      bk_sprite_t* sprite = bk_sprite_create();
      sprite->image = image;
      sprite->x = static_cast<int32_t>(random() % (WIDTH - w));
      sprite->y = static_cast<int32_t>(random() % (HEIGHT - h));
      sprite->layer = static_cast<uint16_t>(random() % 4);
      for (int r = 0; r < h; ++r) {
        size_t column = 0;
        for (const rle_run_t& run : f.shapes.back()[r]) {
          if (run.code != 0) {
            size_t offset = static_cast<size_t>(sprite->y + r) * WIDTH + sprite->x + column;
            f.segments.push_back({offset, run.payload.data(), run.length});
            f.covered += run.length;
          }
          column += run.length;
        }
      }
    }
    return f;
  }();
  return made;
}

void BM_SpriteFrame(benchmark::State& state) {
  frame_t& f = frame();
  for (auto _ : state) {
    bk_sprites_blit();
    benchmark::ClobberMemory();
    bk_sprites_unblit();
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(f.covered) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
  state.counters["covered"] = static_cast<double>(f.covered);
}
BENCHMARK(BM_SpriteFrame);

// The physical reference: save, draw and restore as three memcpy per run.
void BM_MemcpyReference(benchmark::State& state) {
  frame_t& f = frame();
  uint16_t* fb = bk_backgrnd_fb(nullptr, nullptr);
  std::vector<uint16_t> save(f.covered);
  for (auto _ : state) {
    uint16_t* saved = save.data();
    for (const segment_t& s : f.segments) {
      std::memcpy(saved, fb + s.offset, s.length * 2);
      std::memcpy(fb + s.offset, s.pixels, s.length * 2);
      saved += s.length;
    }
    benchmark::ClobberMemory();
    saved = save.data();
    for (auto it = f.segments.rbegin(); it != f.segments.rend(); ++it) saved += it->length;
    for (auto it = f.segments.rbegin(); it != f.segments.rend(); ++it) {
      saved -= it->length;
      std::memcpy(fb + it->offset, saved, it->length * 2);
    }
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(f.covered) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyReference);

}  // namespace
