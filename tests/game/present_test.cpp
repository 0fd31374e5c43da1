// The frame's presentation: which games take a special layout, by their whole
// file name, each layout's rectangles and bands, and a row's stretch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/present.h"

namespace {

// The special layout is only found on an exact name, letter case aside. Another extension, a
// missing dot, a leading folder, a similar title or an empty name all give 0.
TEST(ShellSpecialLayouts, WholeNameWithoutRegardToCase) {
  struct {
    const char* name;
    int32_t layout;
  } cases[] = {
      {"Donkey Kong (Nintendo, Multi Screen).qvr", 2},
      {"Donkey Kong II (Nintendo, Multi Screen).qvr", 2},
      {"Lifeboat (Nintendo, Multi Screen).qvr", 1},
      {"Mario Bros. (Nintendo, Multi Screen).qvr", 1},
      {"mario bros. (nintendo, multi screen).qvr", 1},
      {"PENGUIN LAND (BANDAI, LSI GAME DOUBLE PLAY).QVR", 1},
      {"Mario Bros. (Nintendo, Multi Screen).qvx", 0},
      {"Mario Bros. (Nintendo, Multi Screen)", 0},
      {"Mario Bros (Nintendo, Multi Screen).qvr", 0},
      {"roms/Mario Bros. (Nintendo, Multi Screen).qvr", 0},
      {"Donkey Kong III (Nintendo, Multi Screen).qvr", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(special_zoom_of(c.name), c.layout) << c.name;
}

// One expected layout. A band_trim of 0 with band_top and band_end of 9999 is what every layout
// without a band gives.
struct layout_case_t {
  const char* name;
  uint32_t width, height;
  int32_t special;
  bool zoom;
  present_rect_t source, destination;
  int band_trim, band_top, band_end;
};

// Rectangles are compared as text so that a failure prints all four fields readably.
std::string rect_text(const present_rect_t& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
         std::to_string(r.h) + ")";
}

TEST(PresentLayout, RectanglesAndBandsOfEachLayout) {
  // The wide window scales by 480/600 to a height of 217.6, kept as 217, and is centred at y =
  // (272 − 217)/2 = 27. The tall window halves to 136 × 272 and is centred at x = (480 − 136)/2 =
  // 172. Special 1 crops 98 columns from each side and keeps from row 65 a height of the window's
  // height less 265, as both crops show (1196 − 196 = 1000, 500 − 265 = 235). Only special 2
  // zoomed has a band. Special 3 lays out as special 1 does.
  const layout_case_t cases[] = {
      {"screen-sized window", 480, 272, 0, false, {0, 0, 480, 272}, {0, 0, 480, 272}, 0, 9999, 9999},
      {"half-sized window", 240, 136, 0, false, {0, 0, 240, 136}, {0, 0, 480, 272}, 0, 9999, 9999},
      {"wide window", 600, 272, 0, false, {0, 0, 600, 272}, {0, 27, 480, 217}, 0, 9999, 9999},
      {"tall window", 272, 544, 0, false, {0, 0, 272, 544}, {172, 0, 136, 272}, 0, 9999, 9999},
      {"special 1 zoomed", 1196, 500, 1, true, {98, 65, 1000, 235}, {0, 79, 480, 112}, 0, 9999, 9999},
      {"special 1 without zoom", 1196, 500, 1, false, {0, 0, 1196, 500}, {0, 35, 480, 200}, 0, 9999, 9999},
      {"special 1 vertical ratio decides", 800, 800, 1, true, {98, 65, 604, 535}, {67, 0, 345, 306}, 0, 9999, 9999},
      {"other non-zero special zoomed", 1196, 500, 3, true, {98, 65, 1000, 235}, {0, 79, 480, 112}, 0, 9999, 9999},
      {"special 2 zoomed", 764, 927, 2, true, {142, 101, 480, 600}, {131, 0, 217, 283}, 17, 125, 225},
      {"special 2 without zoom", 764, 927, 2, false, {0, 0, 764, 927}, {127, 0, 224, 272}, 0, 9999, 9999},
      {"zoom for a normal game", 600, 272, 0, true, {0, 0, 600, 272}, {0, 27, 480, 217}, 0, 9999, 9999},
      {"empty window", 0, 0, 0, false, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 9999, 9999},
  };
  for (const layout_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are window width, window height, special layout and zoom.
    const present_layout_t layout = present_layout(c.width, c.height, c.special, c.zoom);
    // Each field is checked on its own so that one failure names which part of the layout differs.
    EXPECT_EQ(rect_text(layout.source), rect_text(c.source));
    EXPECT_EQ(rect_text(layout.destination), rect_text(c.destination));
    EXPECT_EQ(layout.band_trim, c.band_trim);
    EXPECT_EQ(layout.band_top, c.band_top);
    EXPECT_EQ(layout.band_end, c.band_end);
  }
}

// Every output pixel o of a stretched row is source pixel (o × step) >> 16,
// whatever the widths: shrinks up to 2.33 times and beyond (Tower Climb's
// 480 columns into 233), enlargements, rows of fewer than eight pixels; and
// nothing is read past the row (the row ends its buffer).
TEST(PresentStretchRow, EveryPixelFromItsSourceColumn) {
  const struct {
    uint32_t source_width, out_width;
  } cases[] = {{480, 233}, {1196, 480}, {764, 217}, {600, 480}, {7, 3},   {70, 30},
               {240, 480}, {100, 479},  {5, 7},     {1, 9},     {9, 8},   {65535, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source_width) + " into " + std::to_string(c.out_width));
    std::vector<uint16_t> in(c.source_width);
    // 40503 is odd, so multiplying by it is one-to-one modulo 65536. Every column of even the
    // 65535-wide row holds a different value, and reading a wrong column shows.
    for (uint32_t x = 0; x < c.source_width; ++x) in[x] = static_cast<uint16_t>(x * 40503u + 7);
    // The extra slot past `out_width` is a sentinel that catches a write beyond the row.
    std::vector<uint16_t> out(c.out_width + 1, 0xDEAD);
    present_stretch_row(in.data(), c.source_width, out.data(), c.out_width);
    // `step` is source columns per output column in 16.16 fixed point, truncated. For 480 into 233
    // it is 31457280/233 = 135010, and the last output column reads (232 × 135010) >> 16 = 477. A
    // source width of 65535 still fits the shift in 32 bits.
    const uint32_t step = (c.source_width << 16) / c.out_width;
    int wrong = 0;
    // Mismatches are counted rather than reported one by one, so a bad row gives one short
    // failure.
    for (uint32_t o = 0; o < c.out_width; ++o) wrong += out[o] != in[(o * step) >> 16];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(out[c.out_width], 0xDEAD);
  }
}

}  // namespace
