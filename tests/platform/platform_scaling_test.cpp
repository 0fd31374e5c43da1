// The window at the display's format: the screen enlarged and converted in
// one pass, against SDL's own conversion, and the smooth picture that fills
// the largest rectangle of the screen's shape.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstring>
#include <string>

#include "game/buttons.h"
#include "platform/window.h"

namespace {

constexpr uint16_t UNTOUCHED = 0xFFFF;

SDL_Surface* make_surface(int width, int height) {
  return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 16, 0xF800, 0x07E0, 0x001F, 0);
}

uint16_t& pixel(SDL_Surface* surface, int x, int y) {
  return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch)[x];
}

void fill(SDL_Surface* surface, uint16_t value) {
  for (int y = 0; y < surface->h; ++y)
    for (int x = 0; x < surface->w; ++x) pixel(surface, x, y) = value;
}

// ---- The window at the display's format: one pass that enlarges and
// converts, against SDL's own conversion of the same enlargement.

struct window_format_t {
  const char* name;
  int depth;
  Uint32 red, green, blue, alpha;
};

TEST(WindowEnlargement, MatchesSdlsOwnConversionPixelForPixel) {
  const window_format_t formats[] = {
      {"RGB565", 16, 0xF800, 0x07E0, 0x001F, 0},          {"BGR565", 16, 0x001F, 0x07E0, 0xF800, 0},
      {"RGB555", 16, 0x7C00, 0x03E0, 0x001F, 0},          {"RGB888", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
      {"BGR888", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0},    {"XRGB8888", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0},
      {"XBGR8888", 32, 0x0000FF, 0x00FF00, 0xFF0000, 0},  {"ARGB8888", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000},
      {"RGBX8888", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0},
  };
  // Every RGB565 value appears on the 480 × 272 screen at least once.
  SDL_Surface* source = make_surface(SCREEN_WIDTH, SCREEN_HEIGHT);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x) pixel(source, x, y) = static_cast<uint16_t>((y * SCREEN_WIDTH + x) * 40503u);
  for (const window_format_t& f : formats) {
    SDL_Surface* sample = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, f.depth, f.red, f.green, f.blue, f.alpha);
    platform_conversion_t conversion = platform_conversion(sample->format);
    SDL_FreeSurface(sample);
    ASSERT_EQ(conversion.table.size(), 65536u) << f.name;
    for (int factor : {1, 2, 3}) {
      // A window one pixel larger each way than the picture: the picture is
      // centred and the border left as it was. At scale 2 the window is the
      // picture's size, as the player's is, its rows aligned as its are.
      const int border = factor == 2 ? 0 : 2;
      const int w = SCREEN_WIDTH * factor + border, h = SCREEN_HEIGHT * factor + border;
      SDL_Surface* ours = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f.depth, f.red, f.green, f.blue, f.alpha);
      SDL_Surface* theirs = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f.depth, f.red, f.green, f.blue, f.alpha);
      SDL_Surface* enlarged = make_surface(SCREEN_WIDTH * factor, SCREEN_HEIGHT * factor);
      for (int y = 0; y < enlarged->h; ++y)
        for (int x = 0; x < enlarged->w; ++x) pixel(enlarged, x, y) = pixel(source, x / factor, y / factor);
      SDL_Rect at = {static_cast<Sint16>(border / 2), static_cast<Sint16>(border / 2), 0, 0};
      SDL_FillRect(theirs, nullptr, 0x5A5A5A5A);
      SDL_FillRect(ours, nullptr, 0x5A5A5A5A);
      ASSERT_EQ(SDL_BlitSurface(enlarged, nullptr, theirs, &at), 0);
      ASSERT_TRUE(platform_enlarge(source, ours, factor, conversion));
      const size_t row_bytes = static_cast<size_t>(w) * f.depth / 8;
      int differing_rows = 0;
      for (int y = 0; y < h; ++y)
        if (std::memcmp(static_cast<uint8_t*>(ours->pixels) + y * ours->pitch,
                        static_cast<uint8_t*>(theirs->pixels) + y * theirs->pitch, row_bytes) != 0)
          ++differing_rows;
      EXPECT_EQ(differing_rows, 0) << f.name << " at scale " << factor;
      SDL_FreeSurface(enlarged);
      SDL_FreeSurface(theirs);
      SDL_FreeSurface(ours);
    }
  }
  SDL_FreeSurface(source);
}

TEST(WindowEnlargement, RefusesEightBitWindowsAndClipsToSmallOnes) {
  SDL_Surface* source = make_surface(SCREEN_WIDTH, SCREEN_HEIGHT);
  fill(source, 0x1234);
  platform_conversion_t identity;
  identity.table.resize(65536);
  for (uint32_t i = 0; i < identity.table.size(); ++i) identity.table[i] = i;
  SDL_Surface* eight = SDL_CreateRGBSurface(SDL_SWSURFACE, 960, 544, 8, 0, 0, 0, 0);
  EXPECT_FALSE(platform_enlarge(source, eight, 2, identity));
  // A window smaller than the enlarged picture shows its middle part.
  SDL_Surface* small = make_surface(101, 51);
  fill(small, UNTOUCHED);
  ASSERT_TRUE(platform_enlarge(source, small, 2, identity));
  int written = 0;
  for (int y = 0; y < small->h; ++y)
    for (int x = 0; x < small->w; ++x) written += pixel(small, x, y) == 0x1234;
  EXPECT_EQ(written, 100 * 51);  // whole enlarged pixels only: 50 of them across
  // The same at 32 bits, worked out rather than looked up: the enlarged
  // pixels that the window's last row cuts are written to that row alone.
  SDL_Surface* small32 = SDL_CreateRGBSurface(SDL_SWSURFACE, 101, 51, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
  SDL_FillRect(small32, nullptr, 0x5A5A5A5A);
  const platform_conversion_t widening = platform_conversion(small32->format);
  ASSERT_TRUE(widening.shifts_to_xrgb);
  ASSERT_TRUE(platform_enlarge(source, small32, 2, widening));
  written = 0;
  for (int y = 0; y < small32->h; ++y)
    for (int x = 0; x < small32->w; ++x)
      written += reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(small32->pixels) + y * small32->pitch)[x] ==
                 widening.table[0x1234];
  EXPECT_EQ(written, 100 * 51);
  SDL_FreeSurface(small32);
  SDL_FreeSurface(small);
  SDL_FreeSurface(eight);
  SDL_FreeSurface(source);
}

// ---- The smooth picture: the largest of the screen's shape, each screen
// pixel's middle in its own colour, the seams between pixels blended.

uint32_t read_pixel(SDL_Surface* surface, int x, int y) {
  const uint8_t* at = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * surface->format->BytesPerPixel;
  uint32_t value = 0;
  std::memcpy(&value, at, surface->format->BytesPerPixel);
  return value;
}

TEST(WindowSmoothPicture, FillsTheLargestRectangleKeepingEachPixelsColour) {
  const window_format_t formats[] = {
      {"RGB565", 16, 0xF800, 0x07E0, 0x001F, 0},
      {"RGB888", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
      {"XRGB8888", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0},
      {"XBGR8888", 32, 0x0000FF, 0x00FF00, 0xFF0000, 0},
  };
  struct {
    int w, h;
    SDL_Rect placed;
  } windows[] = {
      {1280, 800, {0, 37, 1280, 725}},  // wider than the screen's shape: bands above and below
      {1000, 1000, {0, 217, 1000, 566}},
      {1920, 1080, {7, 0, 1905, 1080}},  // taller: bands left and right
      {480, 272, {0, 0, 480, 272}},
  };
  SDL_Surface* source = make_surface(SCREEN_WIDTH, SCREEN_HEIGHT);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x) pixel(source, x, y) = static_cast<uint16_t>((y * SCREEN_WIDTH + x) * 40503u);
  for (const window_format_t& f : formats) {
    for (const auto& w : windows) {
      const std::string what = std::string(f.name) + " " + std::to_string(w.w) + "x" + std::to_string(w.h);
      SDL_Surface* window = SDL_CreateRGBSurface(SDL_SWSURFACE, w.w, w.h, f.depth, f.red, f.green, f.blue, f.alpha);
      SDL_FillRect(window, nullptr, 0x5A5A5A5A & (f.depth == 32 ? 0xFFFFFFFF : (1u << f.depth) - 1));
      const uint32_t border = read_pixel(window, 0, 0);
      const platform_conversion_t conversion = platform_conversion(window->format);
      SDL_Rect placed{};
      ASSERT_TRUE(platform_smooth_fit(source, window, conversion, &placed)) << what;
      EXPECT_EQ(placed.x, w.placed.x) << what;
      EXPECT_EQ(placed.y, w.placed.y) << what;
      EXPECT_EQ(placed.w, w.placed.w) << what;
      EXPECT_EQ(placed.h, w.placed.h) << what;
      // Outside the rectangle nothing changed.
      int outside_changed = 0;
      for (int y = 0; y < w.h; ++y)
        for (int x = 0; x < w.w; ++x)
          if ((x < placed.x || x >= placed.x + placed.w || y < placed.y || y >= placed.y + placed.h) &&
              read_pixel(window, x, y) != border)
            ++outside_changed;
      EXPECT_EQ(outside_changed, 0) << what;
      // The window pixel under each screen pixel's middle has its colour,
      // exactly as SDL's own conversion gives it.
      const double scale = static_cast<double>(placed.w) / SCREEN_WIDTH;
      int wrong_middles = 0;
      for (int sy = 0; sy < SCREEN_HEIGHT; sy += 3)
        for (int sx = 0; sx < SCREEN_WIDTH; sx += 3) {
          const int x = placed.x + static_cast<int>((sx + 0.5) * scale);
          const int y = placed.y + static_cast<int>((sy + 0.5) * placed.h / SCREEN_HEIGHT);
          if (read_pixel(window, x, y) != conversion.table[pixel(source, sx, sy)]) ++wrong_middles;
        }
      EXPECT_EQ(wrong_middles, 0) << what;
      SDL_FreeSurface(window);
    }
  }
  SDL_FreeSurface(source);
}

// Between a black and a white screen pixel, the seam is grey: the smooth
// picture softens the step, where the sharp one would jump.
TEST(WindowSmoothPicture, BlendsTheSeamsBetweenPixels) {
  SDL_Surface* source = make_surface(SCREEN_WIDTH, SCREEN_HEIGHT);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x) pixel(source, x, y) = x % 2 ? 0xFFFF : 0x0000;
  SDL_Surface* window = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 725, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
  const platform_conversion_t conversion = platform_conversion(window->format);
  ASSERT_TRUE(platform_smooth_fit(source, window, conversion));
  const uint32_t white = conversion.table[0xFFFF];
  int greys = 0, whites = 0, blacks = 0;
  for (int x = 0; x < window->w; ++x) {
    const uint32_t p = read_pixel(window, x, 300);
    (p == 0 ? blacks : p == white ? whites : greys) += 1;
    for (int shift : {0, 8, 16}) EXPECT_LE(p >> shift & 0xFF, white >> shift & 0xFF) << "not grey at " << x;
    EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF) << "not grey at " << x;
  }
  // 2⅔ window pixels a screen pixel: a blended seam at most where two meet.
  EXPECT_GE(blacks, 400);
  EXPECT_GE(whites, 400);
  EXPECT_GT(greys, 100);
  EXPECT_LE(greys, SCREEN_WIDTH);
  SDL_FreeSurface(window);
  SDL_FreeSurface(source);
}

}  // namespace
