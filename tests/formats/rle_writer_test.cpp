// The authoring tools' run-length encoder and decoder: exact bytes, alpha
// classes, colour rounding, long rows, and drawing through the engine.
#include "formats/rle_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "engine/bk_backgrnd.h"
#include "engine/bk_image.h"
#include "tests/support/rle_builder.h"

namespace {

// One pixel as four 8-bit channels, in the same order that picture_of packs them into rgba.
struct rgba_t {
  uint8_t r, g, b, a;
};

// Pixels are taken in row-major order, four bytes each; the caller supplies width × height of
// them.
rle_picture_t picture_of(int width, int height, const std::vector<rgba_t>& pixels) {
  rle_picture_t picture{width, height, {}};
  for (const rgba_t& p : pixels) picture.rgba.insert(picture.rgba.end(), {p.r, p.g, p.b, p.a});
  return picture;
}

rgba_t pixel_at(const rle_picture_t& picture, int x, int y) {
  // Byte offset 4 × (y × width + x), computed in size_t so that wide pictures cannot overflow int;
  // x 1, y 1 at width 4 gives 20.
  const uint8_t* p = picture.rgba.data() + 4 * (static_cast<size_t>(y) * picture.width + x);
  return {p[0], p[1], p[2], p[3]};
}

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
  // A big-endian 16-bit word: the bytes 0x01, 0x02 give 0x0102.
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Releases an engine image with std::free when its unique_ptr goes out of scope.
struct image_deleter {
  void operator()(bk_image_t* image) const { std::free(image); }
};

TEST(RleWriter, ExactBytes) {
  // Row 0: two opaque pixels, a transparent one, a half one; row 1: all transparent.
  rle_picture_t picture = picture_of(4, 2, {{255, 0, 0, 255}, {0, 0, 255, 240}, {9, 9, 9, 0}, {255, 255, 255, 128},
                                            {}, {}, {}, {}});
  // The row offsets count from the end of the table (8 + 4 × 2 = 16). Row 0 takes 4 + 6 + 2 + 4 =
  // 16 bytes, so row 1 starts at 16. A header's top three bits are the code and its low 13 bits
  // the length: 0x8002 is code 4 (opaque) with 2 pixels, 0x4001 is code 2 with 1 pixel. Alpha 240
  // counts as opaque, and the transparent pixel keeps no colour.
  std::vector<uint8_t> expected = {
      0, 4, 0, 2, 0, 0, 0, 3,                    // width, height, used
      0, 0, 0, 0, 0, 0, 0, 16,                   // row offsets
      0, 1, 0, 3,                                // row 0: k, three runs
      0x80, 2, 0xF8, 0x00, 0x00, 0x1F,           // opaque, 2 pixels
      0x00, 1,                                   // transparent, 1
      0x40, 1, 0xFF, 0xFF,                       // half, 1 pixel
      0, 1, 0, 1, 0x00, 4,                       // row 1: one transparent run of the width
  };
  EXPECT_EQ(rle_encode(picture), expected);
}

TEST(RleWriter, AlphaClassesAndColoursRoundTrip) {
  struct {
    rgba_t in, out;
  } cases[] = {
      {{10, 20, 30, 0}, {0, 0, 0, 0}},
      {{255, 255, 255, 1}, {255, 255, 255, 64}},
      {{255, 255, 255, 95}, {255, 255, 255, 64}},
      {{255, 255, 255, 96}, {255, 255, 255, 128}},
      {{255, 255, 255, 159}, {255, 255, 255, 128}},
      {{255, 255, 255, 160}, {255, 255, 255, 192}},
      {{255, 255, 255, 223}, {255, 255, 255, 192}},
      {{255, 255, 255, 224}, {255, 255, 255, 255}},
      {{0, 0, 0, 255}, {0, 0, 0, 255}},
      // Rounded, not truncated: red 7 is nearer level 1 (8) than 0, green 3 nearer level 1 (4).
      {{7, 3, 3, 255}, {8, 4, 0, 255}},
      {{4, 1, 4, 255}, {0, 0, 0, 255}},
      {{252, 253, 251, 255}, {255, 255, 255, 255}},
      {{132, 130, 132, 200}, {132, 130, 132, 192}},
  };
  std::vector<rgba_t> pixels;
  for (const auto& c : cases) pixels.push_back(c.in);
  // All cases share one row, one pixel each, so pixel i is case i.
  rle_picture_t picture = picture_of(static_cast<int>(pixels.size()), 1, pixels);
  std::vector<uint8_t> bytes = rle_encode(picture);
  std::optional<rle_picture_t> decoded = rle_decode(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, picture.width);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgba_t got = pixel_at(*decoded, static_cast<int>(i), 0);
    const rgba_t& want = cases[i].out;
    // The unary + prints uint8_t channels as numbers rather than as characters.
    EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
        << "case " << i << ": " << +got.r << "," << +got.g << "," << +got.b << "," << +got.a;
  }
  // Every 565 level survives a decode and a second encode unchanged.
  for (unsigned level = 0; level < 64; ++level) {
    // Red takes level & 31, green takes level and blue takes 31 minus red, so across the loop
    // every 6-bit green and every 5-bit red and blue value is checked. Level 40 gives red 8, green
    // 40, blue 23.
    uint16_t pixel = static_cast<uint16_t>((level & 31) << 11 | level << 5 | (31 - (level & 31)));
    uint8_t rgb[3];
    rle_rgb888(pixel, rgb);
    EXPECT_EQ(rle_rgb565(rgb[0], rgb[1], rgb[2]), pixel) << level;
  }
  // Quantising a second time changes nothing, so re-encoding the decoded picture gives the same
  // bytes.
  EXPECT_EQ(rle_encode(*decoded), bytes);
}

TEST(RleWriter, LongRowsSplitAt8191) {
  // A run's length has 13 bits, so at most 8191 pixels; a width of 16387 needs three runs per row.
  constexpr int width = 2 * 8191 + 5;
  // Row 0 opaque throughout (colours vary), row 1 transparent, row 2 a quarter then opaque.
  std::vector<rgba_t> pixels;
  // The colours change along the row, yet the run is still opaque throughout, so only the length
  // limit splits it.
  for (int x = 0; x < width; ++x) pixels.push_back({static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), 7, 255});
  for (int x = 0; x < width; ++x) pixels.push_back({0, 0, 0, 0});
  // Alpha 50 falls in the quarter class (code 1) for the first 8191 pixels, and the rest are
  // opaque.
  for (int x = 0; x < width; ++x) pixels.push_back({200, 100, 50, static_cast<uint8_t>(x < 8191 ? 50 : 255)});
  rle_picture_t picture = picture_of(width, 3, pixels);
  std::vector<uint8_t> bytes = rle_encode(picture);

  // Each row's run headers, in order, as (code, length).
  auto runs_of_row = [&](int row) {
    size_t table = 8;
    // The 8-byte header is followed by three 4-byte row offsets, so row data starts at 20.
    size_t data = table + 4 * 3;
    size_t at = data + (static_cast<size_t>(word_at(bytes, table + 4 * row)) << 16 | word_at(bytes, table + 4 * row + 2));
    EXPECT_EQ(word_at(bytes, at), 1);
    uint16_t count = word_at(bytes, at + 2);
    std::vector<std::pair<int, int>> runs;
    at += 4;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t header = word_at(bytes, at);
      runs.emplace_back(header >> 13, header & 0x1FFF);
      // Transparent runs (code 0) carry no colour words; every other run carries 2 bytes per
      // pixel.
      at += 2 + ((header >> 13) == 0 ? 0 : 2 * (header & 0x1FFF));
    }
    return runs;
  };
  using runs_t = std::vector<std::pair<int, int>>;
  EXPECT_EQ(runs_of_row(0), (runs_t{{4, 8191}, {4, 8191}, {4, 5}}));
  EXPECT_EQ(runs_of_row(1), (runs_t{{0, 8191}, {0, 8191}, {0, 5}}));
  EXPECT_EQ(runs_of_row(2), (runs_t{{1, 8191}, {4, 8191}, {4, 5}}));
  // The used count is 2 × width: rows 0 and 2 are wholly non-transparent and row 1 is empty.
  EXPECT_EQ(static_cast<uint32_t>(word_at(bytes, 4)) << 16 | word_at(bytes, 6), 2u * width);

  std::optional<rle_picture_t> decoded = rle_decode(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(rle_encode(*decoded), bytes);
  // Positions on each side of the 8191 split, plus both ends of the row.
  for (int x : {0, 8190, 8191, 8192, width - 1}) {
    uint8_t rgb[3];
    // The expected colour goes through the same 565 rounding as the encoder.
    rle_rgb888(rle_rgb565(static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), 7), rgb);
    rgba_t got = pixel_at(*decoded, x, 0);
    EXPECT_TRUE(got.r == rgb[0] && got.g == rgb[1] && got.b == rgb[2] && got.a == 255) << x;
    // The quarter class decodes as alpha 64.
    EXPECT_EQ(pixel_at(*decoded, x, 2).a, x < 8191 ? 64 : 255) << x;
  }
}

TEST(RleWriter, DrawsThroughTheEngine) {
  // A 5 × 3 picture of every alpha class, drawn at (1, 1) on a 7 × 5 background.
  const rgba_t colours[] = {{0, 0, 0, 0}, {255, 255, 255, 60}, {0, 255, 0, 130}, {255, 0, 0, 200}, {0, 0, 255, 255}};
  std::vector<rgba_t> pixels;
  // (x + y) % 5 puts each of the five classes once in every row; with one transparent pixel per
  // row, 3 × 4 = 12 pixels are left, as used and covered both show.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) pixels.push_back(colours[(x + y) % 5]);
  rle_picture_t picture = picture_of(5, 3, pixels);
  std::vector<uint8_t> bytes = rle_encode(picture);
  std::unique_ptr<bk_image_t, image_deleter> image(bk_image_create(bytes.data(), bytes.size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->used, 12u);
  EXPECT_EQ(image->covered, 12u);

  constexpr uint16_t background = 0x39E7;
  // The background is engine-wide state; the test expects 0 for success and destroys it at the
  // end.
  ASSERT_EQ(bk_backgrnd_create(7, 5), 0);
  bk_backgrnd_clear(background);
  bk_image_blit_nobg(image.get(), 1, 1);
  const uint16_t* fb = bk_backgrnd_fb(nullptr, nullptr);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      uint16_t expected = background;
      // The picture drawn at (1, 1) covers x 1 to 5 and y 1 to 3; everything outside it must keep
      // the background.
      if (x >= 1 && x < 6 && y >= 1 && y < 4) {
        const rgba_t& p = colours[(x - 1 + y - 1) % 5];
        uint16_t code = rle_code_for_alpha(p.a);
        // Transparent pixels leave the background; every other class must match the writer's own
        // rle_blend of its 565 colour.
        if (code != BK_RUN_TRANSPARENT) expected = rle_blend(code, background, rle_rgb565(p.r, p.g, p.b));
      }
      EXPECT_EQ(fb[y * 7 + x], expected) << x << "," << y;
    }
  }
  // Destroying the background keeps later tests from inheritance of this one's state.
  bk_backgrnd_destroy();
}

TEST(RleWriter, DecodesWhatTheEncoderNeverWrites) {
  // No-op codes, a run past the width, and a row whose runs end early.
  bytes_t bytes = rle_image(3, {{{5, 0, {1, 2, 3}}, {4, 1, {0xF800}}, {7, 0, {9}}, {2, 4, {0, 0x07E0, 0, 0}}},
                                {{4, 1, {0x001F}}}});
  std::optional<rle_picture_t> decoded = rle_decode(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  const uint8_t expected[] = {255, 0, 0, 255, 0, 0, 0, 128, 0, 255, 0, 128,
                              0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(decoded->rgba, std::vector<uint8_t>(std::begin(expected), std::end(expected)));
}

TEST(RleWriter, RefusesWhatItCannotWriteOrRead) {
  // A width of 65536 does not fit the 16-bit width field, and a negative width is refused too.
  EXPECT_THROW(rle_encode(rle_picture_t{65536, 1, std::vector<uint8_t>(65536 * 4)}), std::invalid_argument);
  EXPECT_THROW(rle_encode(rle_picture_t{-1, 1, {}}), std::invalid_argument);
  // A 2 × 2 picture needs 16 rgba bytes, not 15.
  EXPECT_THROW(rle_encode(rle_picture_t{2, 2, std::vector<uint8_t>(15)}), std::invalid_argument);
  bytes_t truncated = rle_image(2, {{{4, 2, {1, 2}}}});
  // Dropping the last colour byte leaves the run short of data, so decoding fails.
  truncated.pop_back();
  EXPECT_FALSE(rle_decode(truncated.data(), truncated.size()));
  EXPECT_FALSE(rle_decode(nullptr, 0));
}

}  // namespace
