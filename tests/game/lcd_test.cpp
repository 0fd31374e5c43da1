// The LCD look: segments that rise and fall on their curves whatever the
// frame rate, a shadow only on the background, the contrast knob, the unlit
// segments as the game and the player want them, and frames exactly as
// before while the look is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/lcd.h"
#include "game/present.h"
#include "game/session.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"

namespace {

constexpr int W = 24, H = 12;
constexpr uint16_t WHITE = 0xFFFF, BLACK = 0x0000;

int red_of(uint16_t pixel) { return pixel >> 11; }
int green_of(uint16_t pixel) { return (pixel >> 5) & 63; }
int blue_of(uint16_t pixel) { return pixel & 31; }

// A small screen with its bare background, for lcd_apply alone.
struct screens_t {
  std::vector<uint16_t> frame = std::vector<uint16_t>(W * H, WHITE);
  pixels_t screen{reinterpret_cast<uint8_t*>(frame.data()), W, H, W * 2};
  present_rect_t area{0, 0, W, H};

  uint16_t& bare(int x, int y) { return reinterpret_cast<uint16_t*>(lcd_bare_screen(screen).pixels)[y * W + x]; }
  uint16_t& at(int x, int y) { return frame[y * W + x]; }
  // Presents `shown` (the bare background with `lit` pixels over it) and
  // applies the look after `elapsed_us`.
  void show(const std::vector<std::pair<int, int>>& lit, uint16_t colour, int64_t elapsed_us, bool afresh = false) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) at(x, y) = bare(x, y);
    for (auto [x, y] : lit) at(x, y) = colour;
    lcd_apply(screen, area, elapsed_us, afresh);
  }
};

class Lcd : public testing::Test {
 protected:
  void TearDown() override {
    lcd_set_look({});
    lcd_set_wish(lcd_wish_t::none);
  }
};

// A segment that lights darkens as 1 − e^(−t/rise) and one that clears comes
// back as 1 − e^(−t/fall), at 60, 120 and 50 frames a second alike, and each
// comes to rest exactly on its colour.
TEST_F(Lcd, SegmentsRiseAndFallOnTheirCurvesAtAnyFrameRate) {
  for (lcd_level_t level : {lcd_level_t::soft, lcd_level_t::strong}) {
    const lcd_times_t times = lcd_times(level);
    ASSERT_LT(times.rise_us, times.fall_us);  // liquid crystal darkens faster than it clears
    for (int64_t period : {16'667, 8'333, 20'000}) {
      SCOPED_TRACE(std::string(lcd_level_name(level)) + " every " + std::to_string(period) + " us");
      lcd_set_look({level, 100, lcd_unlit_t::off});
      screens_t s;
      for (int i = 0; i < W * H; ++i) reinterpret_cast<uint16_t*>(lcd_bare_screen(s.screen).pixels)[i] = WHITE;
      s.show({}, BLACK, 0, true);
      for (int64_t t = period; t <= 400'000; t += period) {
        s.show({{5, 5}}, BLACK, period);
        const double left = std::exp(-static_cast<double>(t) / times.rise_us);
        EXPECT_NEAR(red_of(s.at(5, 5)), 31 * left, 1.0) << "rising, at " << t << " us";
        EXPECT_NEAR(green_of(s.at(5, 5)), 63 * left, 1.0) << "rising, at " << t << " us";
      }
      EXPECT_EQ(s.at(5, 5), BLACK);
      for (int64_t t = period; t <= 800'000; t += period) {
        s.show({}, BLACK, period);
        const double back = 1 - std::exp(-static_cast<double>(t) / times.fall_us);
        EXPECT_NEAR(blue_of(s.at(5, 5)), 31 * back, 1.0) << "falling, at " << t << " us";
        EXPECT_NEAR(green_of(s.at(5, 5)), 63 * back, 1.0) << "falling, at " << t << " us";
      }
      EXPECT_EQ(s.at(5, 5), WHITE);
    }
  }
}

// A frame drawn again for the same moment (a paused game) moves nothing, and
// a jump of the game's clock (a quick load, a new game) starts afresh.
TEST_F(Lcd, ARedrawMovesNothingAndAJumpStartsAfresh) {
  lcd_set_look({lcd_level_t::strong, 100, lcd_unlit_t::off});
  screens_t s;
  for (int i = 0; i < W * H; ++i) reinterpret_cast<uint16_t*>(lcd_bare_screen(s.screen).pixels)[i] = WHITE;
  s.show({}, BLACK, 0, true);
  s.show({{5, 5}}, BLACK, 16'667);
  const uint16_t halfway = s.at(5, 5);
  EXPECT_NE(halfway, BLACK);
  EXPECT_NE(halfway, WHITE);
  s.show({{5, 5}}, BLACK, 0);
  EXPECT_EQ(s.at(5, 5), halfway);
  s.show({{5, 5}}, BLACK, -16'667);
  EXPECT_EQ(s.at(5, 5), BLACK);
  s.show({}, BLACK, 5'000'000);
  EXPECT_EQ(s.at(5, 5), WHITE);
}

// The shadow darkens background pixels one and two down and right of a lit
// segment, never a lit pixel and nothing up or left; lit pixels keep their
// colour at neutral contrast.
TEST_F(Lcd, TheShadowFallsOnlyOnTheBackground) {
  for (lcd_level_t level : {lcd_level_t::soft, lcd_level_t::strong}) {
    SCOPED_TRACE(lcd_level_name(level));
    lcd_set_look({level, 100, lcd_unlit_t::off});
    screens_t s;
    // A background of two colours, and a block with a lit pixel where its
    // shadow would fall.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) s.bare(x, y) = (x + y) % 2 ? 0xC618 : 0x9CD3;
    std::vector<std::pair<int, int>> lit;
    for (int y = 3; y < 7; ++y)
      for (int x = 4; x < 8; ++x) lit.emplace_back(x, y);
    lit.emplace_back(8, 7);
    s.show(lit, 0x2104, 0, true);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        auto is_lit = [&](int lx, int ly) { return std::find(lit.begin(), lit.end(), std::pair{lx, ly}) != lit.end(); };
        // One or two pixels down and right of a lit one.
        const bool shadowed = !is_lit(x, y) && (is_lit(x - 1, y - 1) || is_lit(x - 2, y - 2) || is_lit(x - 1, y - 2) ||
                                                is_lit(x - 2, y - 1));
        const uint16_t shown = s.at(x, y), bare = s.bare(x, y);
        if (is_lit(x, y)) {
          EXPECT_EQ(shown, 0x2104) << x << "," << y;
        } else if (shadowed) {
          EXPECT_LT(green_of(shown), green_of(bare)) << "shadowed " << x << "," << y;
          EXPECT_LE(red_of(shown), red_of(bare));
        } else {
          EXPECT_EQ(shown, bare) << x << "," << y;
        }
      }
  }
}

// The contrast moves lit segments away from the background (or toward it),
// clipped to the colour's range; the background stays; 100 is the frame.
TEST_F(Lcd, ContrastMovesLitSegmentsFromTheBackground) {
  screens_t s;
  struct case_t {
    int contrast;
    uint16_t lit;
    int red, green, blue;
  } cases[] = {
      {100, 0x4208, 8, 16, 8},  {150, 0x4208, 4, 8, 4},    {50, 0x4208, 12, 24, 12},
      {200, 0x0000, 0, 0, 0},   {200, 0xC618, 31, 63, 31}, {150, 0xA514, 22, 44, 22},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.contrast);
    lcd_set_look({lcd_level_t::off, c.contrast, lcd_unlit_t::off});
    EXPECT_EQ(lcd_active(), c.contrast != 100);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) s.bare(x, y) = 0x8410;  // red 16, green 32, blue 16
    s.show({{3, 3}}, c.lit, 0, true);
    EXPECT_EQ(red_of(s.at(3, 3)), c.red);
    EXPECT_EQ(green_of(s.at(3, 3)), c.green);
    EXPECT_EQ(blue_of(s.at(3, 3)), c.blue);
    EXPECT_EQ(s.at(10, 10), 0x8410);
  }
}

// The unlit segments show when the player and the game agree, as the game's
// lcd.txt says it; a word lcd.txt does not know is reported by its line.
TEST_F(Lcd, UnlitSegmentsFollowTheGameAndThePlayer) {
  struct case_t {
    lcd_unlit_t setting;
    lcd_wish_t wish;
    bool shown;
  } cases[] = {
      {lcd_unlit_t::game, lcd_wish_t::none, false}, {lcd_unlit_t::game, lcd_wish_t::want, true},
      {lcd_unlit_t::game, lcd_wish_t::never, false}, {lcd_unlit_t::on, lcd_wish_t::none, true},
      {lcd_unlit_t::on, lcd_wish_t::never, false},   {lcd_unlit_t::off, lcd_wish_t::want, false},
  };
  for (const case_t& c : cases) {
    lcd_set_look({lcd_level_t::off, 100, c.setting});
    lcd_set_wish(c.wish);
    EXPECT_EQ(lcd_unlit_shown(), c.shown) << lcd_unlit_name(c.setting) << " " << static_cast<int>(c.wish);
    EXPECT_EQ(lcd_active(), c.shown);
  }
  struct text_t {
    const char* text;
    lcd_wish_t wish;
    const char* problem;
  } texts[] = {
      {"unlit = want\n", lcd_wish_t::want, ""},
      {"# the segments of the screen\r\n  unlit=never  # hidden images are not segments\r\n", lcd_wish_t::never, ""},
      {"", lcd_wish_t::none, ""},
      {"unlit = sometimes\n", lcd_wish_t::none, "lcd.txt:1: unlit is \"want\" or \"never\", not \"sometimes\""},
      {"\nshadow = deep\n", lcd_wish_t::none, "lcd.txt:2: expected \"unlit = want\" or \"unlit = never\""},
  };
  for (const text_t& t : texts) {
    std::string problem;
    EXPECT_EQ(lcd_wish_parse(t.text, problem), t.wish) << t.text;
    EXPECT_EQ(problem, t.problem);
  }
  lcd_look_t look;
  std::string problem;
  EXPECT_TRUE(lcd_look_parse("strong,contrast=120,unlit=on", look, problem));
  EXPECT_EQ(look.level, lcd_level_t::strong);
  EXPECT_EQ(look.contrast, 120);
  EXPECT_EQ(look.unlit, lcd_unlit_t::on);
  for (const char* bad : {"", "bright", "soft,contrast=20", "soft,contrast=", "soft,unlit=maybe", "soft,"})
    EXPECT_FALSE(lcd_look_parse(bad, look, problem)) << bad;
}

// A game with a shown image and a hidden one, over a grey background.
constexpr uint16_t GREY = 0xC618, DARK = 0x2104;
constexpr const char* SEGMENTS = R"(
  local back = system.newimage()
  back.picture.data = system.loadbin("background.rle")
  system.setbackground(back.picture)
  back.picture = nil
  shown = system.newimage(); shown.picture.data = system.loadbin("segment.rle"); shown.left = 40; shown.top = 40
  hidden = system.newimage(); hidden.picture.data = system.loadbin("segment.rle"); hidden.left = 200; hidden.top = 100
  hidden.visible = false
  return function() end
)";

struct segments_game_t {
  game_t game;
  std::vector<uint16_t> pixels = std::vector<uint16_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
  pixels_t screen{reinterpret_cast<uint8_t*>(pixels.data()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2};

  explicit segments_game_t(std::vector<tar_member_t> members = {}) {
    auto member = [&](const char* name, const bytes_t& bytes) {
      members.push_back({name, std::string(bytes.begin(), bytes.end()), ""});
    };
    member("background.rle", rle_image(480, std::vector<rle_row_t>(272, rle_row_t{{4, 480, std::vector<uint16_t>(480, GREY)}})));
    member("segment.rle", rle_image(10, std::vector<rle_row_t>(10, rle_row_t{{4, 10, std::vector<uint16_t>(10, DARK)}})));
    EXPECT_EQ(game.create(SEGMENTS, members), 0);
  }
  uint16_t at(int x, int y) const { return pixels[y * SCREEN_WIDTH + x]; }
  void step() { game_step(&game.host, 0, &screen, true); }
  ~segments_game_t() { game_end(&game.host); }
};

// The hidden image shows faintly where it stands when the game wants its
// unlit segments, not when it says never; the game's background is never
// touched by the look.
TEST_F(Lcd, HiddenImagesShowFaintlyAndTheGameIsUntouched) {
  for (const char* said : {"unlit = want\n", "unlit = never\n"}) {
    SCOPED_TRACE(said);
    segments_game_t g({{"lcd.txt", said, ""}});
    lcd_set_look({lcd_level_t::off, 100, lcd_unlit_t::game});
    const std::vector<uint16_t> before(g.game.host.fb, g.game.host.fb + g.game.host.width * g.game.host.height);
    g.step();
    g.step();
    const bool want = said[8] == 'w';
    EXPECT_EQ(lcd_unlit_shown(), want);
    EXPECT_EQ(g.at(45, 45), DARK);  // the shown segment as it is
    EXPECT_EQ(g.at(0, 0), GREY);
    const uint16_t trace = g.at(205, 105);
    if (want) {
      EXPECT_LT(green_of(trace), green_of(GREY));
      EXPECT_GT(green_of(trace), (green_of(GREY) + green_of(DARK)) / 2);  // faint
    } else {
      EXPECT_EQ(trace, GREY);
    }
    EXPECT_EQ(std::vector<uint16_t>(g.game.host.fb, g.game.host.fb + g.game.host.width * g.game.host.height), before);
  }
}

// Turned off again after playing with every effect, the look leaves the
// frames exactly as they are without it.
TEST_F(Lcd, OffIsTheExactFrame) {
  std::vector<uint16_t> plain;
  {
    segments_game_t exact;
    exact.step();
    plain = exact.pixels;
  }
  segments_game_t g({{"lcd.txt", "unlit=want", ""}});
  lcd_set_look({lcd_level_t::strong, 140, lcd_unlit_t::game});
  for (int i = 0; i < 5; ++i) g.step();
  EXPECT_NE(g.pixels, plain);
  lcd_set_look({});
  lcd_set_wish(lcd_wish_t::none);
  EXPECT_FALSE(lcd_active());
  g.step();
  EXPECT_EQ(g.pixels, plain);
}

}  // namespace
