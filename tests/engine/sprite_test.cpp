// The sprite list: layer order, hiding and destruction, the sprite limit, the
// translation, and a save area that is never overrun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine/bk_backgrnd.h"
#include "engine/bk_sprite.h"
#include "tests/support/rle_builder.h"

namespace {

// A w × h opaque image of one colour.
bk_image_t* solid_image(int w, int h, uint16_t colour) {
  std::vector<rle_row_t> rows(static_cast<size_t>(h), rle_row_t{{4, static_cast<uint16_t>(w),
                                                                 std::vector<uint16_t>(static_cast<size_t>(w), colour)}});
  bytes_t bytes = rle_image(w, rows);
  return bk_image_create(bytes.data(), bytes.size());
}

// A w × h image of random runs of every code (some translucent, some
// skipped words), each row starting with up to `margin` transparent pixels.
bk_image_t* mixed_image(std::mt19937& random, int w, int h, int margin) {
  std::vector<rle_row_t> rows;
  for (int r = 0; r < h; ++r) {
    rle_row_t row;
    int column = static_cast<int>(random() % static_cast<unsigned>(margin + 1));
    if (column > 0) row.push_back({0, static_cast<uint16_t>(column), {}});
    while (column < w) {
      const auto code = static_cast<uint16_t>(random() % 8);
      const auto length = static_cast<uint16_t>(1 + random() % 6);
      std::vector<uint16_t> payload(code == 0 ? 0 : code <= 4 ? length : 8 - code);
      for (uint16_t& word : payload) word = static_cast<uint16_t>(random());
      row.push_back({code, length, payload});
      if (code <= 4) column += length;
    }
    rows.push_back(row);
  }
  bytes_t bytes = rle_image(w, rows);
  return bk_image_create(bytes.data(), bytes.size());
}

// A w × h image whose rows cover only their first and last pixels.
bk_image_t* hollow_image(int w, int h) {
  std::vector<rle_row_t> rows(static_cast<size_t>(h), rle_row_t{{2, 1, {0x0F0F}},
                                                                {0, static_cast<uint16_t>(w - 2), {}},
                                                                {3, 1, {0xF0F0}}});
  bytes_t bytes = rle_image(w, rows);
  return bk_image_create(bytes.data(), bytes.size());
}

class Sprites : public testing::Test {
 protected:
  std::vector<bk_image_t*> images;

  void SetUp() override {
    bk_sprite_init();
    ASSERT_EQ(bk_backgrnd_create(100, 50), 0);
    bk_backgrnd_clear(0x1111);
  }
  void TearDown() override {
    bk_sprite_release_records();
    bk_backgrnd_destroy();
    for (bk_image_t* image : images) std::free(image);
  }

  bk_image_t* image(int w, int h, uint16_t colour) { return images.emplace_back(solid_image(w, h, colour)); }

  bk_sprite_t* sprite(bk_image_t* picture, int x, int y, uint16_t layer) {
    bk_sprite_t* made = bk_sprite_create();
    made->image = picture;
    made->x = x;
    made->y = y;
    made->layer = layer;
    return made;
  }

  static uint16_t pixel(int x, int y) {
    int32_t w;
    return bk_backgrnd_fb(&w, nullptr)[y * w + x];
  }

  static std::vector<uint16_t> background() {
    int32_t w, h;
    uint16_t* fb = bk_backgrnd_fb(&w, &h);
    return {fb, fb + w * h};
  }
};

TEST_F(Sprites, EmptyListDrawsNothing) {
  bk_sprites_blit();
  EXPECT_EQ(bk_sprites_visible(), 0);
  bk_sprites_unblit();
  EXPECT_EQ(background(), std::vector<uint16_t>(5000, 0x1111));
}

TEST_F(Sprites, HigherLayersCoverLowerAndEraseRestores) {
  // Created in the opposite order of their layers, and with layers whose
  // stored values read as large unsigned numbers.
  sprite(image(10, 10, 7), 5, 5, 7);
  sprite(image(10, 10, 5), 0, 0, 5);
  sprite(image(2, 2, 0xFFFF), 40, 0, static_cast<uint16_t>(-1));
  sprite(image(2, 2, 32767), 40, 0, 32767);
  sprite(image(2, 2, 30001), 60, 0, 30001);
  sprite(image(2, 2, 30000), 60, 0, 30000);
  bk_sprites_blit();
  EXPECT_EQ(bk_sprites_visible(), 6);
  EXPECT_EQ(pixel(6, 6), 7);
  EXPECT_EQ(pixel(1, 1), 5);
  EXPECT_EQ(pixel(40, 0), 0xFFFF);  // layer -1 sorts as 65535
  EXPECT_EQ(pixel(60, 0), 30001);
  bk_sprites_unblit();
  EXPECT_EQ(background(), std::vector<uint16_t>(5000, 0x1111));
}

// Sprites of one layer are drawn in the order they were made, whatever the
// sort had to do: a few layers changed (the insertion sort) or all of them
// reversed (more moves than the insertion sort allows itself).
TEST_F(Sprites, EqualLayersKeepTheirOrderWhenOthersMove) {
  std::vector<bk_sprite_t*> made;
  for (int i = 0; i < 300; ++i) made.push_back(sprite(image(1, 1, static_cast<uint16_t>(i + 1)), 0, 0, 10));
  for (int reversal : {0, 1}) {
    SCOPED_TRACE(reversal);
    for (int i = 0; i < 300; ++i) made[i]->layer = reversal ? static_cast<uint16_t>(300 - i / 3) : 10;
    if (!reversal) made[150]->layer = 5;  // one moves to the bottom
    bk_sprites_blit();
    // The last drawn at (0, 0) is the last made of the top layer.
    EXPECT_EQ(pixel(0, 0), reversal ? 3 : 300);
    bk_sprites_unblit();
    made[reversal ? 2 : 299]->x = 1;  // out of the way: the next of its layer shows
    bk_sprites_blit();
    EXPECT_EQ(pixel(0, 0), reversal ? 2 : 299);
    bk_sprites_unblit();
    made[reversal ? 2 : 299]->x = 0;
  }
}

// The hidden images alone, for a look at them: drawn in layer order, none of
// the shown, imageless or destroyed ones nor those from the layer limit up,
// and erased without a trace; the
// shown ones draw as ever afterwards.
TEST_F(Sprites, HiddenImagesAloneDrawAndErase) {
  sprite(image(4, 4, 0x00AA), 0, 0, 5);
  bk_sprite_t* low = sprite(image(4, 4, 0x0BB0), 10, 0, 1);
  bk_sprite_t* high = sprite(image(4, 4, 0x0CC0), 12, 0, 2);
  bk_sprite_t* imageless = sprite(nullptr, 20, 0, 3);
  bk_sprite_t* destroyed = sprite(image(4, 4, 0x0DD0), 30, 0, 3);
  bk_sprite_t* above_limit = sprite(image(4, 4, 0x0EE0), 40, 0, 30000);
  for (bk_sprite_t* hidden : {low, high, imageless, destroyed, above_limit}) hidden->flags = BK_SPRITE_HIDDEN;
  destroyed->flags |= BK_SPRITE_DESTROYED;
  bk_sprites_blit_hidden(30000);
  EXPECT_EQ(pixel(0, 0), 0x1111);   // shown: not drawn here
  EXPECT_EQ(pixel(10, 0), 0x0BB0);
  EXPECT_EQ(pixel(13, 0), 0x0CC0);  // the higher layer over the lower
  EXPECT_EQ(pixel(30, 0), 0x1111);
  EXPECT_EQ(pixel(40, 0), 0x1111);  // at the limit
  bk_sprites_unblit_hidden();
  EXPECT_EQ(background(), std::vector<uint16_t>(5000, 0x1111));
  bk_sprites_blit();
  EXPECT_EQ(bk_sprites_visible(), 1);
  EXPECT_EQ(pixel(0, 0), 0x00AA);
  EXPECT_EQ(pixel(10, 0), 0x1111);
  bk_sprites_unblit();
  EXPECT_EQ(background(), std::vector<uint16_t>(5000, 0x1111));
}

TEST_F(Sprites, HiddenAndImagelessStayDestroyedLeave) {
  bk_sprite_t* hidden = sprite(image(2, 2, 1), 0, 0, 0);
  hidden->flags = BK_SPRITE_HIDDEN;
  bk_sprite_t* imageless = sprite(nullptr, 10, 0, 0);
  bk_sprite_t* doomed = sprite(image(2, 2, 3), 20, 0, 0);
  doomed->flags = BK_SPRITE_DESTROYED;
  bk_sprites_blit();
  EXPECT_EQ(bk_sprites_visible(), 0);
  EXPECT_EQ(bk_sprites_count(), 2);
  EXPECT_EQ(imageless->flags, BK_SPRITE_NO_IMAGE);
  EXPECT_EQ(pixel(20, 0), 0x1111);
  bk_sprites_unblit();

  hidden->flags = 0;
  imageless->image = image(2, 2, 2);
  bk_sprites_blit();
  EXPECT_EQ(bk_sprites_visible(), 2);
  EXPECT_EQ(pixel(0, 0), 1);
  EXPECT_EQ(pixel(10, 0), 2);
  bk_sprites_unblit();
}

TEST_F(Sprites, LimitOf1024FreesUpAfterDestructionOrInit) {
  std::vector<bk_sprite_t*> made;
  for (int i = 0; i < BK_SPRITE_MAX; ++i) made.push_back(bk_sprite_create());
  ASSERT_EQ(made.back() != nullptr, true);
  EXPECT_EQ(bk_sprite_create(), nullptr);
  made[500]->flags = BK_SPRITE_DESTROYED;
  EXPECT_EQ(bk_sprite_create(), nullptr);
  bk_sprites_blit();
  bk_sprites_unblit();
  EXPECT_EQ(bk_sprites_count(), BK_SPRITE_MAX - 1);
  EXPECT_NE(bk_sprite_create(), nullptr);
  EXPECT_EQ(bk_sprite_create(), nullptr);
  bk_sprite_init();
  EXPECT_NE(bk_sprite_create(), nullptr);
}

TEST_F(Sprites, TranslationMovesEverySprite) {
  bk_sprites_translate(40, 0);
  sprite(image(1, 1, 9), 10, 3, 0);
  bk_sprites_blit();
  EXPECT_EQ(pixel(50, 3), 9);
  EXPECT_EQ(pixel(10, 3), 0x1111);
  bk_sprites_unblit();
  EXPECT_EQ(pixel(50, 3), 0x1111);
}

TEST_F(Sprites, SaveAreaIsNeverOverrun) {
  ASSERT_EQ(bk_backgrnd_create(1000, 700), 0);
  bk_backgrnd_clear(0x1111);
  // 160000 pixels each: the third does not fit the 393216-pixel save area.
  bk_image_t* big = image(400, 400, 0xAAAA);
  sprite(big, 0, 0, 0);
  sprite(big, 500, 0, 1);
  sprite(big, 0, 300, 2);
  sprite(image(1, 1, 0xBBBB), 999, 699, 3);  // after the one that did not fit
  bk_sprites_blit();
  EXPECT_EQ(bk_sprites_visible(), 2);
  EXPECT_EQ(pixel(0, 699), 0x1111);
  EXPECT_EQ(pixel(999, 699), 0x1111);
  bk_sprites_unblit();
  EXPECT_EQ(background(), std::vector<uint16_t>(700000, 0x1111));

  // Mostly off the background, the third covers few pixels and fits.
  bk_sprite_init();
  sprite(big, 0, 0, 0);
  sprite(big, 500, 0, 1);
  sprite(big, 900, 600, 2);
  bk_sprites_blit();
  EXPECT_EQ(bk_sprites_visible(), 3);
  EXPECT_EQ(pixel(999, 699), 0xAAAA);
  bk_sprites_unblit();
  EXPECT_EQ(background(), std::vector<uint16_t>(700000, 0x1111));
}

// Sprites drawn frame after frame (from their images' runs at first, from
// their spans after) draw what the runs alone draw, and erase to the
// background exactly: translucent sprites overlapping each other and cut
// at every edge, and hollow ones whose spans save far more pixels than they
// cover, more than the save area's spare holds.
TEST_F(Sprites, DrawnAgainAndAgainDrawTheSameAndEraseExactly) {
  struct placed_t {
    int image, x, y;
  };
  const struct {
    const char* what;
    std::vector<placed_t> sprites;
  } cases[] = {
      {"overlapping, and cut at every edge and corner",
       {{0, 5, 5}, {1, 12, 9}, {2, 20, 2}, {0, -7, 3}, {1, 85, 10}, {2, 10, -6}, {0, 40, 44}, {1, -10, -10},
        {2, 90, 45}, {0, -40, 0}, {1, 120, 10}, {2, 70, 20}, {0, 71, 21}, {1, 72, 22}}},
      {"hollow, beyond the spare", {}},
  };
  std::mt19937 random(3);
  bk_image_t* pictures[4];
  for (int i = 0; i < 3; ++i) pictures[i] = images.emplace_back(mixed_image(random, 30 - 7 * i, 20 + 3 * i, 8));
  pictures[3] = images.emplace_back(hollow_image(100, 50));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bk_sprite_release_records();
    std::vector<placed_t> placed = c.sprites;
    if (placed.empty())
      for (int i = 0; i < 40; ++i) placed.push_back({3, i % 3 - 1, i % 5});
    uint16_t layer = 0;
    for (const placed_t& p : placed) sprite(pictures[p.image], p.x, p.y, layer++);

    int32_t w, h;
    uint16_t* fb = bk_backgrnd_fb(&w, &h);
    for (int32_t i = 0; i < w * h; ++i) fb[i] = static_cast<uint16_t>(random());
    const std::vector<uint16_t> before = background();
    bk_sprites_blit_nobg();
    const std::vector<uint16_t> drawn = background();
    std::copy(before.begin(), before.end(), fb);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      bk_sprites_blit();
      EXPECT_EQ(bk_sprites_visible(), static_cast<int>(placed.size()));
      EXPECT_EQ(background(), drawn);
      bk_sprites_unblit();
      EXPECT_EQ(background(), before);
    }
  }
}

// An image freed and another made where it was (as malloc tends to place
// it) is drawn as itself, not from the spans of the one before.
TEST_F(Sprites, AnImageMadeWhereAFreedOneWasDrawsItself) {
  bk_sprite_t* shown = sprite(image(8, 4, 0x1234), 3, 3, 0);
  for (int frame = 0; frame < 3; ++frame) {
    bk_sprites_blit();
    EXPECT_EQ(pixel(3, 3), 0x1234);
    bk_sprites_unblit();
  }
  std::free(images.back());
  images.back() = solid_image(8, 4, 0x4321);
  shown->image = images.back();
  bk_sprites_blit();
  EXPECT_EQ(pixel(3, 3), 0x4321);
  bk_sprites_unblit();
  bk_sprites_blit();
  EXPECT_EQ(pixel(10, 6), 0x4321);
  bk_sprites_unblit();
  EXPECT_EQ(background(), std::vector<uint16_t>(5000, 0x1111));
}

// A game set aside (a quick load under way) keeps the spans its last frame
// was drawn from while another game runs and ends, and erases that frame
// exactly when it comes back.
TEST_F(Sprites, AGameSetAsideErasesItsFrameWhenItComesBack) {
  std::mt19937 random(5);
  sprite(images.emplace_back(mixed_image(random, 20, 12, 4)), 10, 10, 0);
  const std::vector<uint16_t> before = background();
  for (int frame = 0; frame < 2; ++frame) {
    bk_sprites_blit();
    bk_sprites_unblit();
  }
  bk_sprites_blit();  // drawn from spans, left on the screen

  bk_sprite_aside_t* aside = bk_sprite_aside_new();
  ASSERT_NE(aside, nullptr);
  bk_sprite_aside_swap(aside);
  sprite(image(6, 6, 0x0F0F), 1, 1, 0);
  for (int frame = 0; frame < 3; ++frame) bk_sprites_upkeep();
  bk_sprite_release_records();  // the other game ends
  bk_sprite_aside_swap(aside);
  bk_sprite_aside_free(aside);

  bk_sprites_unblit();
  EXPECT_EQ(background(), before);
}

}  // namespace
