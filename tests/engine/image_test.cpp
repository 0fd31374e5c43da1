// Run-length images and the background: blending, clipping at every edge,
// blit then unblit restoring exactly, and refusing malformed bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "engine/bk_backgrnd.h"
#include "engine/bk_image.h"
#include "tests/support/rle_builder.h"

namespace {

// Frees with std::free, which is how the test itself frees a bk_image_create result; it serves
// both images and spans.
struct image_deleter {
  void operator()(void* image) const { std::free(image); }
};
using image_ptr = std::unique_ptr<bk_image_t, image_deleter>;

// Null when bk_image_create rejects the bytes, so tests can ASSERT_TRUE on the result.
image_ptr make_image(const bytes_t& bytes) { return image_ptr(bk_image_create(bytes.data(), bytes.size())); }

// A copy of all w × h background pixels, so a test can compare snapshots taken before and after
// drawing.
std::vector<uint16_t> background_pixels() {
  int32_t w, h;
  uint16_t* fb = bk_backgrnd_fb(&w, &h);
  return std::vector<uint16_t>(fb, fb + static_cast<size_t>(w) * h);
}

// Fills the background with random 16-bit values, so a blit that leaves a pixel alone or restores
// it wrongly is seen.
void fill_background(std::mt19937& random) {
  int32_t w, h;
  uint16_t* fb = bk_backgrnd_fb(&w, &h);
  for (int32_t i = 0; i < w * h; ++i) fb[i] = static_cast<uint16_t>(random());
}

TEST(Backgrnd, CreateClearScrollAndFailedCreate) {
  ASSERT_EQ(bk_backgrnd_create(480, 272), 0);
  EXPECT_NE(bk_backgrnd_fb(nullptr, nullptr), nullptr);
  bk_backgrnd_clear(0xF800);
  for (uint16_t pixel : background_pixels()) ASSERT_EQ(pixel, 0xF800);

  ASSERT_EQ(bk_backgrnd_create(4, 3), 0);
  int32_t w = 0, h = 0;
  uint16_t* fb = bk_backgrnd_fb(&w, &h);
  auto number_pixels = [&] {
    for (int i = 0; i < 12; ++i) fb[i] = static_cast<uint16_t>(i);
  };
  number_pixels();
  // On the 4 × 3 background numbered 0 to 11, moving down one row copies each row to the next, and
  // row 0 keeps its old pixels.
  bk_backgrnd_scroll(0, 1);
  EXPECT_EQ(background_pixels(), (std::vector<uint16_t>{0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7}));
  number_pixels();
  // A shift of −1 in x moves the buffer as one flat sequence: pixels cross into the row above, and
  // the last pixel keeps its value (11, 11).
  bk_backgrnd_scroll(-1, 0);
  EXPECT_EQ(background_pixels(), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}));
  number_pixels();
  // Vertical offsets of the full height or more, either way, are expected to leave the pixels as
  // they were, whatever the horizontal offset.
  bk_backgrnd_scroll(2, -3);
  bk_backgrnd_scroll(0, 5);
  EXPECT_EQ(background_pixels(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

  // A size that cannot be allocated gives −1 and keeps the previous 4 × 3 buffer, with its size.
  EXPECT_EQ(bk_backgrnd_create(1 << 30, 1 << 30), -1);
  EXPECT_EQ(bk_backgrnd_fb(&w, &h), fb);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  bk_backgrnd_destroy();
}

// Codes 1 to 4 against a white or black background: code 4 writes the pixel unchanged, and codes 1
// and 3 give each other's results when pixel and background swap.
TEST(Image, BlendsByCode) {
  struct {
    uint16_t code, pixel, background, expected;
  } cases[] = {
      {1, 0x0000, 0xFFFF, 0xADB5}, {2, 0x0000, 0xFFFF, 0x7BEF}, {3, 0x0000, 0xFFFF, 0x39E7},
      {4, 0x0000, 0xFFFF, 0x0000}, {1, 0xFFFF, 0x0000, 0x39E7}, {3, 0xFFFF, 0x0000, 0xADB5},
  };
  ASSERT_EQ(bk_backgrnd_create(2, 1), 0);
  for (const auto& c : cases) {
    image_ptr image = make_image(rle_image(1, {{{c.code, 1, {c.pixel}}}}));
    ASSERT_TRUE(image);
    bk_backgrnd_clear(c.background);
    uint16_t saved[2] = {};
    // At x 1 on a 2 × 1 background, one pixel is covered. Its old value goes into saved[0], and
    // the returned pointer is just past it.
    EXPECT_EQ(bk_image_blit(image.get(), 1, 0, saved), saved + 1);
    EXPECT_EQ(saved[0], c.background);
    EXPECT_EQ(background_pixels(), (std::vector<uint16_t>{c.background, c.expected})) << c.code;
  }
  bk_backgrnd_destroy();
}

// A random image: rows of random runs of every code, some reaching past the width.
struct random_image_t {
  int width;
  std::vector<rle_row_t> rows;
};

// Width 1 to 40, height 1 to 30. One row in four has runs reaching 6 columns past the width, to
// check clipping inside the image itself.
random_image_t random_image(std::mt19937& random) {
  random_image_t image{1 + static_cast<int>(random() % 40), {}};
  int height = 1 + static_cast<int>(random() % 30);
  for (int r = 0; r < height; ++r) {
    rle_row_t row;
    int column = 0;
    int limit = image.width + (random() % 4 == 0 ? 6 : 0);
    while (column < limit) {
      uint16_t code = static_cast<uint16_t>(random() % 8);
      uint16_t length = static_cast<uint16_t>(1 + random() % 9);
      std::vector<uint16_t> payload;
      // Code 0 carries no words, codes 1 to 4 carry one word per pixel, and codes 5 to 7 carry 8 −
      // code words. Only codes up to 4 advance the column here.
      size_t words = code == 0 ? 0 : code <= 4 ? length : 8 - code;
      for (size_t i = 0; i < words; ++i) payload.push_back(static_cast<uint16_t>(random()));
      row.push_back({code, length, payload});
      if (code <= 4) column += length;
    }
    image.rows.push_back(row);
  }
  return image;
}

// Every placement, on and across every edge, against the reference drawing.
TEST(Image, BlitMatchesReferenceAndUnblitRestoresExactly) {
  constexpr int W = 64, H = 48;
  ASSERT_EQ(bk_backgrnd_create(W, H), 0);
  std::mt19937 random(1);
  // One spare slot beyond a full-screen save.
  std::vector<uint16_t> saved(W * H + 1);
  for (int trial = 0; trial < 3000; ++trial) {
    random_image_t shape = random_image(random);
    image_ptr image = make_image(rle_image(shape.width, shape.rows));
    ASSERT_TRUE(image);
    // x runs from −50 to W + 49 and y from −40 to H + 39, so images land wholly outside, across
    // each edge, and wholly inside.
    int x = static_cast<int>(random() % (W + 100)) - 50;
    int y = static_cast<int>(random() % (H + 80)) - 40;
    fill_background(random);
    std::vector<uint16_t> before = background_pixels();
    rle_reference_t expected = rle_reference_draw(shape.width, shape.rows, x, y, before, W, H);

    // The blit must match the reference drawing. The returned end minus the start equals the
    // covered count, and bk_image_covered predicts the same count without drawing.
    uint16_t* end = bk_image_blit(image.get(), x, y, saved.data());
    ASSERT_EQ(background_pixels(), expected.background) << "trial " << trial << " at " << x << "," << y;
    ASSERT_EQ(end - saved.data(), expected.covered);
    ASSERT_EQ(bk_image_covered(image.get(), x, y), expected.covered);
    bk_image_unblit(image.get(), x, y, saved.data());
    ASSERT_EQ(background_pixels(), before) << "trial " << trial;

    // The no-save blit must draw exactly what the saving blit drew.
    bk_image_blit_nobg(image.get(), x, y);
    ASSERT_EQ(background_pixels(), expected.background);

    // The same from the image's spans, which save every pixel of a row's
    // span: no more than the spans hold, in a buffer of exactly that size.
    std::unique_ptr<bk_image_spans_t, image_deleter> spans(bk_image_spans_create(image.get(), UINT32_MAX));
    ASSERT_TRUE(spans);
    // The buffer has exactly spans->pixels slots, so writing past what the spans declare would
    // overrun it.
    std::vector<uint16_t> span_saved(spans->pixels);
    // Restores the background that blit_nobg drew over, so the span blit starts from the same
    // pixels.
    bk_image_unblit(image.get(), x, y, saved.data());
    uint32_t covered = 0;
    uint16_t* span_end = bk_image_blit_spans(spans.get(), x, y, span_saved.data(), covered);
    ASSERT_EQ(background_pixels(), expected.background) << "trial " << trial << " at " << x << "," << y;
    ASSERT_EQ(covered, expected.covered);
    ASSERT_LE(span_end - span_saved.data(), static_cast<ptrdiff_t>(spans->pixels));
    bk_image_unblit_spans(spans.get(), x, y, span_saved.data());
    ASSERT_EQ(background_pixels(), before) << "trial " << trial;
  }
  bk_backgrnd_destroy();
}

TEST(Image, PlacementCases) {
  ASSERT_EQ(bk_backgrnd_create(20, 10), 0);
  std::vector<rle_row_t> rows;
  // Five rows of one four-pixel run with code 4, each pixel set to the row's index, so a drawn
  // pixel shows which row it came from.
  for (uint16_t r = 0; r < 5; ++r) rows.push_back({{4, 4, {r, r, r, r}}});
  image_ptr image = make_image(rle_image(4, rows));
  uint16_t saved[64];
  bk_backgrnd_clear(0xFFFF);

  // Three rows above the top: the fourth row lands on background row 0.
  EXPECT_EQ(bk_image_blit(image.get(), 2, -3, saved), saved + 8);
  // Column 2 of background row 0 holds image row 3. Only rows 3 and 4 are visible, 2 × 4 = 8 saved
  // pixels.
  EXPECT_EQ(bk_backgrnd_fb(nullptr, nullptr)[2], 3);
  EXPECT_EQ(bk_backgrnd_fb(nullptr, nullptr)[20 + 2], 4);
  bk_image_unblit(image.get(), 2, -3, saved);

  // At x equal to the width nothing is drawn; wholly inside, `used` pixels are saved.
  EXPECT_EQ(bk_image_blit(image.get(), 20, 0, saved), saved);
  // Wholly inside, all 5 × 4 = 20 pixels are saved, and that count is the image's `used`.
  EXPECT_EQ(bk_image_blit(image.get(), 1, 1, saved), saved + image->used);
  EXPECT_EQ(image->used, 20u);

  // A row of only transparent code 0 covers nothing, so nothing is saved.
  image_ptr clear_row = make_image(rle_image(6, {{{0, 6, {}}}}));
  EXPECT_EQ(bk_image_blit(clear_row.get(), 0, 0, saved), saved);

  // Spans of more pixels than allowed are not made.
  EXPECT_EQ(bk_image_spans_create(image.get(), 19), nullptr);
  bk_backgrnd_destroy();
}

TEST(Image, SpaceGlyphDecodes) {
  // 8 × 16, fully transparent: k = 1, one run, code 0 of length 8 in every row.
  bytes_t glyph = {0, 8, 0, 16, 0, 0, 0, 0};
  // The offsets step by 6, the size of one row's bytes, counted from the start of the row data.
  for (uint8_t r = 0; r < 16; ++r) glyph.insert(glyph.end(), {0, 0, 0, static_cast<uint8_t>(6 * r)});
  for (int r = 0; r < 16; ++r) glyph.insert(glyph.end(), {0, 1, 0, 1, 0, 8});
  ASSERT_EQ(glyph.size(), 168u);
  image_ptr image = make_image(glyph);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 8);
  EXPECT_EQ(image->height, 16);
  // With no opaque run, no pixel is covered.
  EXPECT_EQ(image->covered, 0u);
}

TEST(Image, RowWithSkippedWordsBeforeItsRunCount) {
  // k = 3: words 1 and 2 of the row are not read.
  bytes_t bytes = {0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0xde, 0xad, 0xbe, 0xef, 0, 1, 0x80, 2, 0x12, 0x34, 0x56, 0x78};
  image_ptr image = make_image(bytes);
  ASSERT_TRUE(image);
  ASSERT_EQ(bk_backgrnd_create(2, 1), 0);
  bk_image_blit_nobg(image.get(), 0, 0);
  // The two pixel words of the run are drawn, and the skipped words before the run count are never
  // used as pixels.
  EXPECT_EQ(background_pixels(), (std::vector<uint16_t>{0x1234, 0x5678}));
  bk_backgrnd_destroy();
}

TEST(Image, MalformedBytesGiveNull) {
  bytes_t good = rle_image(3, {{{4, 3, {1, 2, 3}}}, {{5, 0, {1, 2, 3}}, {0, 3, {}}}});
  ASSERT_TRUE(make_image(good));
  // A copy of the good image with `patch` written over it from `offset`, so each case breaks one
  // field.
  auto with = [&](size_t offset, std::initializer_list<uint8_t> patch) {
    bytes_t bytes = good;
    std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<long>(offset));
    return bytes;
  };
  // Layout: header 0-7, row offsets 8-15, row 0 at 16 (k, n, run, 3 pixels), row 1 at 28.
  struct {
    const char* what;
    bytes_t bytes;
  } cases[] = {
      {"shorter than the header", bytes_t(good.begin(), good.begin() + 7)},
      {"row table past the end", with(2, {0x10, 0})},
      {"odd row offset", with(12, {0, 0, 0, 1})},
      {"row offset past the end", with(12, {0, 0, 0, 40})},
      {"run-count index past the end", with(16, {0, 40})},
      {"more runs than the data holds", with(18, {0, 9})},
      {"payload past the end", with(20, {0x80, 40})},
      {"truncated last run", bytes_t(good.begin(), good.end() - 2)},
  };
  for (const auto& c : cases) {
    bool invalid = false;
    // On rejection, bk_image_create must also set the flag it is given.
    EXPECT_EQ(bk_image_create(c.bytes.data(), c.bytes.size(), &invalid), nullptr) << c.what;
    EXPECT_TRUE(invalid) << c.what;
  }
  // The flag starts true, to prove that a successful create clears it.
  bool invalid = true;
  std::free(bk_image_create(good.data(), good.size(), &invalid));
  EXPECT_FALSE(invalid);
}

TEST(ImageSet, ChecksEveryLengthAgainstTheBlob) {
  bytes_t a = rle_image(1, {{{4, 1, {7}}}});
  bytes_t b = rle_image(2, {{{4, 2, {8, 9}}}});
  // The blob holds a 16-bit big-endian count, then each image after a 32-bit big-endian length.
  // `length_delta` skews every stated length.
  auto set_of = [](std::initializer_list<const bytes_t*> images, uint16_t count, int length_delta = 0) {
    bytes_t blob = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    for (const bytes_t* image : images) {
      uint32_t length = static_cast<uint32_t>(static_cast<int>(image->size()) + length_delta);
      blob.insert(blob.end(), {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
      blob.insert(blob.end(), image->begin(), image->end());
    }
    return blob;
  };
  // An empty set is valid, with a count of zero.
  bytes_t empty = set_of({}, 0);
  bk_imageset_t* set = bk_imageset_create(empty.data(), empty.size());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 0u);
  bk_imageset_destroy(set);

  bytes_t two = set_of({&a, &b}, 2);
  set = bk_imageset_create(two.data(), two.size());
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count, 2u);
  EXPECT_EQ(set->images[1]->width, 2);
  bk_imageset_destroy(set);

  // Lengths one byte too long run past the blob's end, a count of 3 names an image that is not
  // there, and lengths two bytes short cut each image so that it fails to decode.
  bytes_t too_long = set_of({&a, &b}, 2, 1);
  bytes_t count_too_high = set_of({&a, &b}, 3);
  bytes_t bad_image = set_of({&a, &b}, 2, -2);
  for (const bytes_t* blob : {&too_long, &count_too_high, &bad_image})
    EXPECT_EQ(bk_imageset_create(blob->data(), blob->size()), nullptr);
}

}  // namespace
