// Tilesets and clipped block drawing: reading tileset bytes, drawing against a
// per-pixel model of the background at every position across each edge, and
// putting the background back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/bk_backgrnd.h"
#include "engine/bk_tile.h"

namespace {

// The background is 40 × 30 pixels, so fill_background numbers its pixels 1 to 1200.
constexpr int BG_WIDTH = 40;
constexpr int BG_HEIGHT = 30;
// This value fills the saved buffers. It differs from every background value (at most 1200) and
// from every block value used here (at most 0x8000 + 47 × 33 − 1), so a slot that still holds it
// was never written.
constexpr uint16_t SENTINEL = 0xdead;

using pixels_t = std::vector<uint16_t>;

// Tilesets from bk_tileset_create are released with std::free, not delete, when a tileset_ptr goes
// out of scope.
struct tileset_deleter_t {
  void operator()(bk_tileset_t* tileset) const { std::free(tileset); }
};
using tileset_ptr = std::unique_ptr<bk_tileset_t, tileset_deleter_t>;

// Copies the whole live framebuffer. The size_t casts keep width × height from being multiplied in
// int32_t.
pixels_t background() {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t* fb = bk_backgrnd_fb(&width, &height);
  return pixels_t(fb, fb + static_cast<size_t>(width) * static_cast<size_t>(height));
}

// Background pixels count up from 1, block pixels from 0x8000: every pixel is told apart.
void fill_background() {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t* fb = bk_backgrnd_fb(&width, &height);
  for (int32_t i = 0; i < width * height; ++i) fb[i] = static_cast<uint16_t>(i + 1);
}

pixels_t block_pixels(int width, int height) {
  pixels_t pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  // Pixels are stored row-major, so pixel (u, v) of a width-wide block sits at v × width + u. Even
  // the 47 × 33 block only reaches 0x8000 + 1550, so no value wraps.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(0x8000 + i);
  return pixels;
}

// What drawing a block should do, pixel by pixel: `drawn` is the background
// afterwards, `covered` the old pixels under the block in row order.
struct expected_t {
  pixels_t drawn;
  pixels_t covered;
};

// Walks every background pixel and maps it into block coordinates (u, v), skipping pixels outside
// the block. For a 16 × 16 block at x = −4, background column 0 gives u = 4 and column 12 gives u
// = 16, which is skipped, so columns 0–11 show block columns 4–15. Because the walk goes row by
// row, `covered` lists the hidden pixels in the same packed order that blit is expected to save
// them.
expected_t model(const pixels_t& before, int width, int height, const pixels_t& block, int x, int y) {
  expected_t result{before, {}};
  for (int row = 0; row < BG_HEIGHT; ++row) {
    for (int column = 0; column < BG_WIDTH; ++column) {
      // Differences are taken in int64_t so that a column minus a position cannot overflow.
      int64_t u = static_cast<int64_t>(column) - x;
      int64_t v = static_cast<int64_t>(row) - y;
      if (u < 0 || v < 0 || u >= width || v >= height) continue;
      size_t at = static_cast<size_t>(row * BG_WIDTH + column);
      result.covered.push_back(before[at]);
      result.drawn[at] = block[static_cast<size_t>(v * width + u)];
    }
  }
  return result;
}

// Builds a tileset image: width, height and tile count as big-endian 16-bit values, then every
// pixel word with its high byte first.
std::vector<uint8_t> tileset_bytes(uint16_t width, uint16_t height, uint16_t count, const pixels_t& words) {
  std::vector<uint8_t> bytes = {
      static_cast<uint8_t>(width >> 8),  static_cast<uint8_t>(width),
      static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
      static_cast<uint8_t>(count >> 8),  static_cast<uint8_t>(count)};
  for (uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word >> 8));
    bytes.push_back(static_cast<uint8_t>(word));
  }
  return bytes;
}

class Tile : public testing::Test {
 protected:
  // The ASSERT stops the test if the background cannot be created, and the fill gives every pixel
  // a distinct value.
  void SetUp() override {
    ASSERT_EQ(bk_backgrnd_create(BG_WIDTH, BG_HEIGHT), 0);
    fill_background();
  }
  void TearDown() override { bk_backgrnd_destroy(); }
};

TEST_F(Tile, LeftClippedTileDrawsItsRightColumnsAtTheLeftEdge) {
  pixels_t tile = block_pixels(16, 16);
  pixels_t before = background();
  pixels_t saved(16 * 16, SENTINEL);
  // Rows in `saved` are packed at the visible width: 12 of 16 columns × 16 rows = 192 words. Blit
  // returns a pointer just past them.
  uint16_t* end = bk_tile_blit(16, 16, tile.data(), -4, 0, saved.data());
  EXPECT_EQ(end - saved.data(), 12 * 16);
  pixels_t after = background();
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 12; ++column) {
      ASSERT_EQ(after[row * BG_WIDTH + column], tile[row * 16 + column + 4]) << row << "," << column;
      ASSERT_EQ(saved[row * 12 + column], before[row * BG_WIDTH + column]) << row << "," << column;
    }
    // Column 12 is the first column the block does not reach, so it must keep its old value.
    ASSERT_EQ(after[row * BG_WIDTH + 12], before[row * BG_WIDTH + 12]) << row;
  }
  // The slot after the 192 saved words must still hold the sentinel.
  EXPECT_EQ(saved[12 * 16], SENTINEL);
}

struct block_size_t {
  int width;
  int height;
};

// Lets GoogleTest print a parameter as, for example, "16x16" in failure messages.
void PrintTo(const block_size_t& size, std::ostream* out) { *out << size.width << "x" << size.height; }

class TileSweep : public testing::TestWithParam<block_size_t> {
 protected:
  // There is no fill here, because each position in the sweep refills the background itself.
  void SetUp() override { ASSERT_EQ(bk_backgrnd_create(BG_WIDTH, BG_HEIGHT), 0); }
  void TearDown() override { bk_backgrnd_destroy(); }
};

// Every position from wholly off the top/left to wholly off the bottom/right,
// so each edge and corner is crossed; the saved buffer has a sentinel tail to
// catch writes past what blit reports.
TEST_P(TileSweep, MatchesThePixelModelAndRestoresExactly) {
  const int width = GetParam().width;
  const int height = GetParam().height;
  const pixels_t block = block_pixels(width, height);
  // Leaves eight sentinel slots past the most that any position can save.
  const size_t room = block.size() + 8;
  // Both ranges start and end two pixels beyond the positions where the block just stops touching
  // the background. For 16 × 16 that is y from −18 to 32 and x from −18 to 42.
  for (int y = -height - 2; y <= BG_HEIGHT + 2; ++y) {
    for (int x = -width - 2; x <= BG_WIDTH + 2; ++x) {
      SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
      // The background is refilled because the previous position's blit_nobg left the block drawn.
      fill_background();
      const pixels_t before = background();
      const expected_t expected = model(before, width, height, block, x, y);

      pixels_t saved(room, SENTINEL);
      uint16_t* end = bk_tile_blit(width, height, block.data(), x, y, saved.data());
      ASSERT_EQ(static_cast<size_t>(end - saved.data()), expected.covered.size());
      ASSERT_EQ(pixels_t(saved.data(), end), expected.covered);
      ASSERT_TRUE(std::all_of(end, saved.data() + room, [](uint16_t p) { return p == SENTINEL; }));
      ASSERT_EQ(background(), expected.drawn);

      // unblit takes the same size and position and puts the covered pixels back from the packed
      // buffer.
      bk_tile_unblit(width, height, x, y, saved.data());
      ASSERT_EQ(background(), before);

      // The background was just restored, so drawing without saving must give the same picture as
      // the blit did.
      bk_tile_blit_nobg(width, height, block.data(), x, y);
      ASSERT_EQ(background(), expected.drawn);
    }
  }
}

// 1 × 1 is the smallest block and 40 × 30 matches the background. 47 × 33 is larger in both
// directions, so it is clipped on all four sides at once.
INSTANTIATE_TEST_SUITE_P(Sizes, TileSweep,
                         testing::Values(block_size_t{16, 16}, block_size_t{5, 3}, block_size_t{3, 5},
                                         block_size_t{1, 1}, block_size_t{BG_WIDTH, BG_HEIGHT},
                                         block_size_t{47, 33}));

struct nothing_case_t {
  const char* what;
  int width;
  int height;
  int x;
  int y;
};

TEST_F(Tile, BlocksThatCoverNothingLeaveEverythingAlone) {
  // The cases put the block one block past each edge (x = −16 puts its last column at −1), at
  // positions where adding the size would overflow int, or give it zero or negative sizes. None of
  // them may save, draw or restore anything.
  const nothing_case_t cases[] = {
      {"just off the left", 16, 16, -16, 0},
      {"just off the top", 16, 16, 0, -16},
      {"just off the right", 16, 16, BG_WIDTH, 0},
      {"just off the bottom", 16, 16, 0, BG_HEIGHT},
      {"far off every side", 16, 16, INT_MIN, INT_MIN},
      {"far right and below", 16, 16, INT_MAX, INT_MAX},
      {"far left, on the rows", 16, 16, INT_MIN, 5},
      {"far right, on the rows", 16, 16, INT_MAX, 5},
      {"far above, on the columns", 16, 16, 5, INT_MIN},
      {"far below, on the columns", 16, 16, 5, INT_MAX},
      {"no columns", 0, 16, 2, 2},
      {"no rows", 16, 0, 2, 2},
      {"negative width", -5, 16, 2, 2},
      {"negative height", 16, -5, 2, 2},
      {"negative width reaching in from the left", -5, 16, -3, 2},
  };
  pixels_t block = block_pixels(16, 16);
  // Taken once: since no case may change the background, every case compares against the same
  // pixels.
  const pixels_t before = background();
  for (const nothing_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    pixels_t saved(4, SENTINEL);
    // Nothing is saved, so the returned pointer is the start of the buffer.
    EXPECT_EQ(bk_tile_blit(c.width, c.height, block.data(), c.x, c.y, saved.data()), saved.data());
    EXPECT_EQ(saved, pixels_t(4, SENTINEL));
    bk_tile_blit_nobg(c.width, c.height, block.data(), c.x, c.y);
    bk_tile_unblit(c.width, c.height, c.x, c.y, saved.data());
    EXPECT_EQ(background(), before);
  }
}

TEST(TileNoBackground, DrawsNothingWithoutABackground) {
  // Blit must return the start of the buffer when no background exists, and the other two calls
  // are made with none present.
  bk_backgrnd_destroy();
  pixels_t block = block_pixels(4, 4);
  pixels_t saved(4, SENTINEL);
  EXPECT_EQ(bk_tile_blit(4, 4, block.data(), 0, 0, saved.data()), saved.data());
  bk_tile_blit_nobg(4, 4, block.data(), 0, 0);
  bk_tile_unblit(4, 4, 0, 0, saved.data());
}

TEST(Tileset, ReadsTheHeaderAndEveryWordInMachineOrder) {
  // Two 3 × 2 tiles, then one extra word and a stray odd byte.
  pixels_t words;
  // Each word has unequal high and low bytes (0x1234, 0x1335, …), so reading a word's bytes in the
  // wrong order would give a different value.
  for (uint16_t i = 0; i < 12; ++i) words.push_back(static_cast<uint16_t>(0x1234 + 0x0101 * i));
  words.push_back(0xfedc);
  std::vector<uint8_t> bytes = tileset_bytes(3, 2, 2, words);
  bytes.push_back(0x77);
  tileset_ptr tileset(bk_tileset_create(bytes.data(), bytes.size()));
  ASSERT_NE(tileset, nullptr);
  EXPECT_EQ(tileset->width, 3);
  EXPECT_EQ(tileset->height, 2);
  // size is the pixel count of one tile, 3 × 2 = 6.
  EXPECT_EQ(tileset->size, 6);
  EXPECT_EQ(tileset->num_tiles, 2);
  // All 13 words are compared, including the extra one after the two tiles. The stray byte is not
  // checked.
  EXPECT_EQ(pixels_t(tileset->data, tileset->data + words.size()), words);
}

struct bytes_case_t {
  const char* what;
  std::vector<uint8_t> bytes;
  bool accepted;
};

TEST(Tileset, RefusesBytesShorterThanTheyClaim) {
  // A 2 × 2 tile needs 6 header bytes plus 8 pixel bytes, 14 in all, so 13 bytes are refused.
  // 65535 × 65535 = 4294836225 exceeds INT32_MAX (2147483647), while 65535 × 32767 = 2147385345
  // fits.
  const bytes_case_t cases[] = {
      {"nothing", {}, false},
      {"half a header", {0, 1, 0, 1, 0}, false},
      {"header only, no tiles", tileset_bytes(8, 8, 0, {}), true},
      {"header only, one tile", tileset_bytes(1, 1, 1, {}), false},
      {"one byte short", [] {
         // Builds the 14 bytes of the "exactly enough" case, then drops the last one.
         std::vector<uint8_t> b = tileset_bytes(2, 2, 1, {1, 2, 3, 4});
         b.pop_back();
         return b;
       }(), false},
      {"exactly enough", tileset_bytes(2, 2, 1, {1, 2, 3, 4}), true},
      {"the largest header on a few bytes", tileset_bytes(0xffff, 0xffff, 0xffff, {1, 2, 3}), false},
      // 65535 × 65535 pixels per tile do not fit the int32 tile size, even with no tiles.
      {"tile size beyond int32", tileset_bytes(0xffff, 0xffff, 0, {}), false},
      {"the largest tile size that fits", tileset_bytes(0xffff, 0x7fff, 0, {}), true},
  };
  for (const bytes_case_t& c : cases) {
    tileset_ptr tileset(bk_tileset_create(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(tileset != nullptr, c.accepted) << c.what;
  }
}

TEST_F(Tile, TilesetDrawsTheChosenTileAndNothingForOtherIndices) {
  // Two 4 × 3 tiles: tile 0 all 0x1111, tile 1 counting up from 0x2000.
  pixels_t words(12, 0x1111);
  for (uint16_t i = 0; i < 12; ++i) words.push_back(static_cast<uint16_t>(0x2000 + i));
  std::vector<uint8_t> bytes = tileset_bytes(4, 3, 2, words);
  tileset_ptr tileset(bk_tileset_create(bytes.data(), bytes.size()));
  ASSERT_NE(tileset, nullptr);
  const pixels_t before = background();
  const pixels_t tile1(words.begin() + 12, words.end());

  pixels_t saved(12, SENTINEL);
  // At (38, −1) the 4 × 3 tile shows only its columns 0–1, in background columns 38–39, and its
  // rows 1–2, in background rows 0–1, so 4 pixels are saved.
  uint16_t* end = bk_tileset_blit(tileset.get(), 1, 38, -1, saved.data());
  const expected_t expected = model(before, 4, 3, tile1, 38, -1);
  EXPECT_EQ(pixels_t(saved.data(), end), expected.covered);
  EXPECT_EQ(background(), expected.drawn);
  bk_tileset_unblit(tileset.get(), 38, -1, saved.data());
  EXPECT_EQ(background(), before);

  bk_tileset_blit_nobg(tileset.get(), 1, 7, 9);
  EXPECT_EQ(background(), model(before, 4, 3, tile1, 7, 9).drawn);
  // blit_nobg saves nothing, so this fill is what restores the background. It produces the same
  // values that `before` holds.
  fill_background();

  // −1 and 2 lie just outside the two tiles, and INT_MAX and INT_MIN are the extremes.
  for (int index : {-1, 2, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    pixels_t untouched(12, SENTINEL);
    EXPECT_EQ(bk_tileset_blit(tileset.get(), index, 0, 0, untouched.data()), untouched.data());
    EXPECT_EQ(untouched, pixels_t(12, SENTINEL));
    bk_tileset_blit_nobg(tileset.get(), index, 0, 0);
    EXPECT_EQ(background(), before);
  }
}

}  // namespace
