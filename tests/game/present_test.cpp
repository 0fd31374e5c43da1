// The frame's presentation: which games take a special layout, by their whole
// file name, and each layout's rectangles and bands.
#include <gtest/gtest.h>

#include <string>

#include "game/present.h"

namespace {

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

struct layout_case_t {
  const char* name;
  uint32_t width, height;
  int32_t special;
  bool zoom;
  present_rect_t source, destination;
  int band_trim, band_top, band_end;
};

std::string rect_text(const present_rect_t& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
         std::to_string(r.h) + ")";
}

TEST(PresentLayout, RectanglesAndBandsOfEachLayout) {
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
    const present_layout_t layout = present_layout(c.width, c.height, c.special, c.zoom);
    EXPECT_EQ(rect_text(layout.source), rect_text(c.source));
    EXPECT_EQ(rect_text(layout.destination), rect_text(c.destination));
    EXPECT_EQ(layout.band_trim, c.band_trim);
    EXPECT_EQ(layout.band_top, c.band_top);
    EXPECT_EQ(layout.band_end, c.band_end);
  }
}

}  // namespace
