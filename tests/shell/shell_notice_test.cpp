// Notices: text fitted to a width, and the band at the foot of the screen.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/notice.h"
#include "shell/window.h"

namespace {

// Text as it fits a width, measured here at one pixel a byte.
TEST(FitText, LongTextEndsInAnEllipsisCutBetweenCharacters) {
  const auto bytes = [](const std::string& text) { return static_cast<int>(text.size()); };
  const std::string e = "\u2026";  // three bytes
  struct {
    std::string name;
    int width;
    std::string shown;
  } cases[] = {
      {"Short.qvr", 20, "Short.qvr"},
      {"Exactly10.", 10, "Exactly10."},
      {"Eleven.qvr!", 10, "Eleven." + e},
      {"\u00c9t\u00e9 long.qvr", 7, "\u00c9t" + e},  // not "\u00c9t\xc3" + e: \u00e9 is two bytes
      {"Whatever.qvr", 3, e},
      {"Whatever.qvr", 2, ""},
      {"\x80\x80\x80\x80\x80", 4, e},  // bytes that start no UTF-8 character are never cut apart
  };
  for (const auto& c : cases) EXPECT_EQ(fit_text(c.name, c.width, e, bytes), c.shown) << c.name;
}

// Text wrapped onto lines of a width (one pixel a byte here): between words,
// a word too long for a line between characters, the last line ending in an
// ellipsis when the rest does not fit.
TEST(WrapLines, BreaksBetweenWordsAndCutsOnlyTheLastLine) {
  const auto bytes = [](const std::string& text) { return static_cast<int>(text.size()); };
  const std::string e = "\u2026";
  using lines_t = std::vector<std::string>;
  struct {
    std::string text;
    int width;
    size_t lines;
    lines_t shown;
  } cases[] = {
      {"short", 10, 2, {"short"}},
      {"main.lua:3: attempt to call a nil value (global 'gl')", 30, 2,
       {"main.lua:3: attempt to call a", "nil value (global 'gl')"}},
      {"one two three four five six", 9, 2, {"one two", "three " + e}},
      {"one two three", 9, 1, {"one tw" + e}},
      {"abcdefghijklmnop qr", 8, 3, {"abcdefgh", "ijklmnop", "qr"}},
      {"  lead", 10, 2, {"lead"}},
      {"\u00e9\u00e9\u00e9\u00e9 x", 5, 2, {"\u00e9\u00e9", "\u00e9" + e}},
      {"\u00e9\u00e9\u00e9\u00e9 x", 6, 2, {"\u00e9\u00e9\u00e9", "\u00e9 x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_lines(c.text, c.width, c.lines, e, bytes), c.shown) << c.text;
}

// A script error's banner takes two lines rather than cutting its message.
TEST(Notice, ALongNoticeOfTwoLinesGrowsItsBand) {
  ASSERT_EQ(TTF_Init(), 0);
  SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 480, 272, 16, 0xF800, 0x07E0, 0x001F, 0);
  constexpr uint16_t GREEN = 0x07E0;
  const auto light_rows = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < screen->w; ++x)
        n += (static_cast<uint16_t*>(screen->pixels)[y * screen->pitch / 2 + x] >> 11) >= 20 ? 1 : 0;
    return n;
  };
  SDL_FillRect(screen, nullptr, GREEN);
  const uint32_t now = platform_ticks();
  notice_show("Script error: main.lua:170: attempt to call a nil value (global 'glorious_function_name') in a "
              "place far along the line",
              6000, 2);
  ASSERT_TRUE(notice_draw(screen, now + 10));
  EXPECT_EQ(static_cast<uint16_t*>(screen->pixels)[236 * screen->pitch / 2 + 240], GREEN) << "drawn too high";
  EXPECT_NE(static_cast<uint16_t*>(screen->pixels)[238 * screen->pitch / 2 + 240], GREEN) << "no second line's band";
  EXPECT_GT(light_rows(237, 254), 100) << "no first line";
  EXPECT_GT(light_rows(254, 272), 100) << "no second line";
  notice_hide();
  SDL_FreeSurface(screen);
  // SDL_ttf stays open: the notices keep their font for the whole run.
}

// A notice is a dark band with white text across the screen's foot, drawn
// until its time is up; it reports its end once, so that what it covered
// is drawn again.
TEST(Notice, DrawsABandAtTheFootUntilItsTimeIsUp) {
  ASSERT_EQ(TTF_Init(), 0);
  SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 480, 272, 16, 0xF800, 0x07E0, 0x001F, 0);
  const auto count = [&](int y0, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < screen->w; ++x)
        n += test(static_cast<uint16_t*>(screen->pixels)[y * screen->pitch / 2 + x]) ? 1 : 0;
    return n;
  };
  constexpr uint16_t GREEN = 0x07E0;
  SDL_FillRect(screen, nullptr, GREEN);
  const uint32_t now = platform_ticks();
  notice_show("Screenshot saved as screenshots/" + std::string(200, 'x') + ".png", 2000);
  ASSERT_TRUE(notice_draw(screen, now + 10));
  EXPECT_EQ(count(0, 252, [](uint16_t p) { return p != GREEN; }), 0) << "drawn above the band";
  EXPECT_EQ(count(252, 272, [](uint16_t p) { return p == GREEN; }), 0) << "the band is not whole";
  const int light = count(252, 272, [](uint16_t p) { return (p >> 11) >= 20; });
  EXPECT_GT(light, 300) << "no text";
  // The long line was cut to the screen: nothing in its last 6 columns.
  int right_edge = 0;
  for (int y = 252; y < 272; ++y)
    for (int x = 474; x < 480; ++x) right_edge += (static_cast<uint16_t*>(screen->pixels)[y * screen->pitch / 2 + x] >> 11) >= 20;
  EXPECT_EQ(right_edge, 0);

  EXPECT_FALSE(notice_take_ended(now + 1999));
  SDL_FillRect(screen, nullptr, GREEN);
  EXPECT_FALSE(notice_draw(screen, now + 2000));
  EXPECT_EQ(count(0, 272, [](uint16_t p) { return p != GREEN; }), 0) << "drawn after its time";
  EXPECT_TRUE(notice_take_ended(now + 2000));
  EXPECT_FALSE(notice_take_ended(now + 2001)) << "its end is reported once";
  SDL_FreeSurface(screen);
  // SDL_ttf stays open: the notices keep their font for the whole run.
}

}  // namespace
