// Notices: text fitted to a width, and the band at the foot of the screen.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>

#include "platform/platform.h"
#include "shell/notice.h"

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
  TTF_Quit();
}

}  // namespace
