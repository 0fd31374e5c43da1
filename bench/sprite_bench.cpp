// Sprite frames drawn and erased (bk_sprites_blit, then bk_sprites_unblit):
// 100 sprites of a bundled game's own pictures over its background, read
// from the ROM the build packs and decoded as the player decodes them; and
// 150 made-up sprites of long opaque runs with translucent edges. Each beside
// memcpy moving the pixels the sprites cover where they lie: each row of a
// sprite, from its first covered pixel to its last, by one call there and
// one back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bk_backgrnd.h"
#include "engine/bk_image.h"
#include "engine/bk_sprite.h"
#include "formats/rle_writer.h"
#include "rom/rom_file.h"
#include "tests/support/rle_builder.h"

namespace {

constexpr int GAME_SPRITES = 100;
constexpr int MADE_UP_SPRITES = 150;

struct image_deleter {
  void operator()(bk_image_t* image) const { std::free(image); }
};
using image_ptr = std::unique_ptr<bk_image_t, image_deleter>;

// A picture: the image and, for the reference, which of its pixels it covers.
struct picture_t {
  image_ptr image;
  rle_picture_t shown;
};

struct placed_t {
  const picture_t* picture;
  int32_t x, y;
  uint16_t layer;
};

// A background, its sprites' pictures, and where the sprites go.
struct scene_t {
  int32_t width = 0, height = 0;
  std::vector<uint16_t> background;
  std::vector<picture_t> pictures;
  std::vector<placed_t> sprites;
  size_t covered = 0;
  std::string problem;
};

bool add_picture(scene_t& scene, const uint8_t* bytes, size_t size) {
  image_ptr image(bk_image_create(bytes, size));
  std::optional<rle_picture_t> shown = rle_decode(bytes, size);
  if (image == nullptr || !shown) return false;
  scene.pictures.push_back({std::move(image), std::move(*shown)});
  return true;
}

// Places `count` sprites of the pictures in turn, wholly inside the background.
void place_sprites(scene_t& scene, int count) {
  std::mt19937 random(7);
  for (int i = 0; i < count; ++i) {
    const picture_t& picture = scene.pictures[static_cast<size_t>(i) % scene.pictures.size()];
    const bk_image_t* image = picture.image.get();
    const auto x = static_cast<int32_t>(random() % static_cast<uint32_t>(scene.width - image->width + 1));
    const auto y = static_cast<int32_t>(random() % static_cast<uint32_t>(scene.height - image->height + 1));
    scene.sprites.push_back({&picture, x, y, static_cast<uint16_t>(random() % 4)});
    scene.covered += image->covered;
  }
}

// A bundled game's pictures from its ROM: background.rle drawn as the
// background, every other .rle member a sprite's picture.
scene_t game_scene(const std::string& title) {
  scene_t scene;
  const std::string path = std::string(QVPLAY_ROMS) + "/" + title + ".qvr";
  rom_image_t file;
  qvrom_t rom{};
  if (qvrom_load_file(&rom, path.c_str(), file).result != QVROM_OK) {
    scene.problem = "cannot read " + path;
    return scene;
  }
  static scene_t* filling;
  static image_ptr background;
  filling = &scene;
  rom.iterate(&rom, [](const qvrom_entry_t* entry, qvrom_t*) {
    const std::string_view name = qvrom_entry_name(*entry);
    if (name == "background.rle") background.reset(bk_image_create(entry->data, entry->size));
    else if (name.ends_with(".rle") && !add_picture(*filling, entry->data, entry->size)) filling->problem = name;
    return 1;
  });
  qvrom_destroy(&rom);
  if (background == nullptr || scene.pictures.empty() || !scene.problem.empty()) {
    scene.problem = path + ": no background.rle, no other picture, or a picture that does not decode";
    return scene;
  }
  scene.width = background->width;
  scene.height = background->height;
  bk_backgrnd_create(scene.width, scene.height);
  bk_image_blit_nobg(background.get(), 0, 0);
  background.reset();
  const uint16_t* fb = bk_backgrnd_fb(nullptr, nullptr);
  scene.background.assign(fb, fb + static_cast<size_t>(scene.width) * scene.height);
  place_sprites(scene, GAME_SPRITES);
  return scene;
}

// Rows of a sprite-like shape: a transparent margin, an outline of
// translucent pixels, an opaque body.
std::vector<rle_row_t> made_up_shape(std::mt19937& random, int w, int h) {
  std::vector<rle_row_t> rows;
  for (int r = 0; r < h; ++r) {
    rle_row_t row;
    const int margin = static_cast<int>(random() % (w / 4 + 1));
    const int edge = 2;
    const int body = w - 2 * margin - 2 * edge;
    auto pixels = [&](int n) {
      std::vector<uint16_t> p(static_cast<size_t>(n));
      for (auto& v : p) v = static_cast<uint16_t>(random());
      return p;
    };
    if (margin > 0) row.push_back({0, static_cast<uint16_t>(margin), {}});
    const auto code = static_cast<uint16_t>(1 + random() % 3);
    row.push_back({code, static_cast<uint16_t>(edge), pixels(edge)});
    if (body > 0) row.push_back({4, static_cast<uint16_t>(body), pixels(body)});
    row.push_back({code, static_cast<uint16_t>(edge), pixels(edge)});
    if (margin > 0) row.push_back({0, static_cast<uint16_t>(margin), {}});
    rows.push_back(row);
  }
  return rows;
}

scene_t made_up_scene() {
  scene_t scene;
  scene.width = 480;
  scene.height = 272;
  scene.background.assign(static_cast<size_t>(scene.width) * scene.height, 0x39E7);
  std::mt19937 random(7);
  scene.pictures.reserve(MADE_UP_SPRITES);
  for (int i = 0; i < MADE_UP_SPRITES; ++i) {
    const int w = 20 + static_cast<int>(random() % 41), h = 20 + static_cast<int>(random() % 21);
    const bytes_t bytes = rle_image(w, made_up_shape(random, w, h));
    add_picture(scene, bytes.data(), bytes.size());
  }
  place_sprites(scene, MADE_UP_SPRITES);
  return scene;
}

// 0: Egg Catch's pictures, 1: Tower Climb's, 2: made-up sprites of long runs.
const scene_t& scene_of(int which) {
  static const scene_t scenes[] = {game_scene("Egg Catch"), game_scene("Tower Climb"), made_up_scene()};
  return scenes[which];
}

void report_pixels(benchmark::State& state, const scene_t& scene) {
  state.counters["covered"] = static_cast<double>(scene.covered);
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(scene.covered) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}

void BM_SpriteFrame(benchmark::State& state) {
  const scene_t& scene = scene_of(static_cast<int>(state.range(0)));
  if (!scene.problem.empty()) {
    state.SkipWithError(scene.problem.c_str());
    return;
  }
  bk_backgrnd_create(scene.width, scene.height);
  std::memcpy(bk_backgrnd_fb(nullptr, nullptr), scene.background.data(), scene.background.size() * 2);
  bk_sprite_release_records();
  for (const placed_t& placed : scene.sprites) {
    bk_sprite_t* sprite = bk_sprite_create();
    sprite->image = placed.picture->image.get();
    sprite->x = placed.x;
    sprite->y = placed.y;
    sprite->layer = placed.layer;
  }
  for (auto _ : state) {
    bk_sprites_blit();
    benchmark::ClobberMemory();
    bk_sprites_unblit();
    benchmark::ClobberMemory();
  }
  if (static_cast<size_t>(bk_sprites_visible()) != scene.sprites.size()) state.SkipWithError("not every sprite drawn");
  report_pixels(state, scene);
}

// The reference: the same pixels moved where they lie, each sprite row from
// its first covered pixel to its last by one memcpy onto the background and
// one back, last sprite first.
void BM_SpriteRowsMemcpy(benchmark::State& state) {
  const scene_t& scene = scene_of(static_cast<int>(state.range(0)));
  if (!scene.problem.empty()) {
    state.SkipWithError(scene.problem.c_str());
    return;
  }
  struct row_t {
    size_t offset, length;
  };
  std::vector<row_t> rows;
  for (const placed_t& placed : scene.sprites) {
    const rle_picture_t& shown = placed.picture->shown;
    for (int r = 0; r < shown.height; ++r) {
      auto covers = [&](int column) { return shown.rgba[(static_cast<size_t>(r) * shown.width + column) * 4 + 3] != 0; };
      int first = 0, end = shown.width;
      while (first < end && !covers(first)) ++first;
      while (end > first && !covers(end - 1)) --end;
      if (first < end)
        rows.push_back({static_cast<size_t>(placed.y + r) * scene.width + placed.x + first, static_cast<size_t>(end - first)});
    }
  }
  size_t pixels = 0;
  for (const row_t& row : rows) pixels += row.length;
  std::vector<uint16_t> fb = scene.background;
  std::vector<uint16_t> pictures(pixels, 0x1234), under(pixels, 0x4321);
  for (auto _ : state) {
    size_t at = 0;
    for (const row_t& row : rows) {
      std::memcpy(fb.data() + row.offset, pictures.data() + at, row.length * 2);
      at += row.length;
    }
    benchmark::ClobberMemory();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      at -= row->length;
      std::memcpy(fb.data() + row->offset, under.data() + at, row->length * 2);
    }
    benchmark::ClobberMemory();
  }
  state.counters["rows"] = static_cast<double>(rows.size());
  report_pixels(state, scene);
}

BENCHMARK(BM_SpriteFrame)->ArgName("scene")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_SpriteRowsMemcpy)->ArgName("scene")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
