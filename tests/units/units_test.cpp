// The bootstrap's per-frame function in a real host, as the engine's and the
// host's records show it: its key events, help overlay and zoom. The class
// library, the compatibility units and loading units are tested from Lua, in
// scripts/*.lua.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/bk_image.h"
#include "engine/bk_sprite.h"
#include "host/qvlua.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"

namespace {

// A 480 × 272 background with nothing opaque in it.
bytes_t blank_background() {
  std::vector<rle_row_t> rows(272, rle_row_t{{0, 480, {}}});
  return rle_image(480, rows);
}

const char* const FRAME_GAME = R"(
events = {}
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
upkeys = {'u1', 'u2', 'Up'}
keymap = {
  up = upkeys, a = {'ka', 'fire'}, b = {'kb', 'FIRE'}, x = {'kx', '??'}, y = {'ky', '\xe9\x80'},
  left = {'kl', 'Left'}, right = {'kr', 'Right'}, start = {'st', 'replaced'}, l1 = {'nolabel'},
}
local function record(mark) return function(key) events[#events + 1] = mark .. key end end
local function timer(name) return {tick = function(self) events[#events + 1] = name end} end
zoomrect = {10, 20, 100, 50}
frame = system.init(background, keymap, record('+'), record('-'), {timer('t1'), timer('t2')}, ZOOM == nil and zoomrect or ZOOM)
local function upvalue(f, name)
  for i = 1, 255 do
    local n, v = debug.getupvalue(f, i)
    if n == name then return v end
  end
end
help = upvalue(frame, 'help')
function take() local text = table.concat(events, ' '); events = {}; return text end
return frame
)";

// Button slots of the host.
enum { UP = 1, A = 5, B = 6, SELECT = 15, START = 16 };

class UnitsFrame : public testing::Test {
 protected:
  game_t game;

  void create(const std::string& prelude = "") {
    ASSERT_EQ(game.create(prelude + FRAME_GAME, {{"bg.rle", as_string(blank_background()), ""}}), 0);
  }

  static std::string as_string(const bytes_t& bytes) { return std::string(bytes.begin(), bytes.end()); }

  void press(int slot, int value, int64_t now) {
    qvlua_set_button(&game.host, slot, value);
    game.tick(now);
  }

  // The sprite records of the image objects that `expression` gives: one
  // image, or a list of them.
  std::vector<bk_sprite_t*> sprites(const std::string& expression) {
    lua_State* L = game.host.L;
    std::vector<bk_sprite_t*> out;
    std::string chunk = "return " + expression;
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_pop(L, 1);
      return out;
    }
    auto one = [&](int index) {
      auto* data = static_cast<bk_sprite_t**>(luaL_testudata(L, index, "image"));
      if (data == nullptr) ADD_FAILURE() << expression << " holds something that is not an image";
      else out.push_back(*data);
    };
    if (lua_istable(L, -1)) {
      lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        one(-1);
        lua_pop(L, 1);
      }
    } else {
      one(-1);
    }
    lua_pop(L, 1);
    return out;
  }

  // The label of the row-th button of the help layout.
  std::vector<bk_sprite_t*> label(int row) { return sprites("help.labels[" + std::to_string(row) + "]"); }

  // Every sprite of the overlay shows exactly when `shown`.
  void expect_help_shown(bool shown) {
    std::vector<bk_sprite_t*> all = sprites("help.controller");
    for (int row = 1; row <= 14; ++row) {
      for (bk_sprite_t* sprite : label(row)) all.push_back(sprite);
    }
    for (bk_sprite_t* sprite : all) EXPECT_EQ((sprite->flags & BK_SPRITE_HIDDEN) == 0, shown);
  }
};

// Rows of the help layout, in its order.
enum { ROW_UP = 1, ROW_LEFT = 3, ROW_RIGHT = 4, ROW_A = 5, ROW_B = 6, ROW_X = 7, ROW_Y = 8, ROW_L1 = 9,
       ROW_R1 = 10, ROW_SELECT = 13, ROW_START = 14 };

TEST_F(UnitsFrame, InitTakesLabelsAndTheBackground) {
  create();
  EXPECT_EQ(game.eval("#upkeys, upkeys[2], upkeys[3], #keymap.start, keymap.start[1], #keymap.l1"), "2,u2,nil,1,st,0");
  EXPECT_EQ(game.host.width, 480);
  EXPECT_EQ(game.host.height, 272);
  EXPECT_EQ(sprites("background")[0]->image, nullptr);
  EXPECT_EQ(game.eval("take()"), "");
}

TEST_F(UnitsFrame, FirstFrameReleasesEveryMappedKeyThenTicksTimers) {
  create();
  qvlua_set_button(&game.host, B, 1);
  game.tick(1000);
  // Key events come in no particular button order, but in list order within one button.
  ASSERT_EQ(game.run("log = take(); sorted = {}\n"
                     "for e in log:gmatch('%S+') do sorted[#sorted + 1] = e end\n"
                     "table.sort(sorted)"),
            "");
  EXPECT_EQ(game.eval("table.concat(sorted, ' ')"), "+kb -ka -kl -kr -kx -ky -st -u1 -u2 t1 t2");
  EXPECT_EQ(game.eval("log:find('-u1', 1, true) < log:find('-u2', 1, true), log:sub(-5)"), "true,t1 t2");

  game.tick(2000);
  EXPECT_EQ(game.eval("take()"), "t1 t2");
  press(UP, 1, 3000);
  EXPECT_EQ(game.eval("take()"), "+u1 +u2 t1 t2");
  press(UP, 0, 4000);
  EXPECT_EQ(game.eval("take()"), "-u1 -u2 t1 t2");
  // The state it returns is the last input, in one table.
  EXPECT_EQ(game.eval("frame() == frame(), frame().b, frame().up, frame().l3"), "true,true,false,false");
}

// A game that puts an inputstate of its own into the system table has it
// called every frame, and its answers are the buttons; the player's own
// comes back with the buttons as they are.
TEST_F(UnitsFrame, AGamesOwnInputstateIsReadEveryFrame) {
  create();
  game.tick(1000);
  ASSERT_EQ(game.run("take(); calls = 0; own = system.inputstate\n"
                     "system.inputstate = function(t) calls = calls + 1; own(t); t.a = true; return t end"),
            "");
  game.tick(2000);
  EXPECT_EQ(game.eval("take(), calls"), "+ka t1 t2,1");
  game.tick(3000);
  EXPECT_EQ(game.eval("take(), calls"), "t1 t2,2");
  game.run("system.inputstate = own");
  game.tick(4000);
  EXPECT_EQ(game.eval("take(), calls"), "-ka t1 t2,2");
}

// A key handler's error ends the frame; the buttons after it get their
// events in the next frame, though nothing changed in between.
TEST_F(UnitsFrame, AKeyHandlersErrorLeavesTheRestForTheNextFrame) {
  create();
  game.tick(1000);
  ASSERT_EQ(game.run("take(); failed = false\n"
                     "keymap.a[1] = setmetatable({}, {__concat = function(mark)\n"
                     "  if not failed then failed = true; error('once') end\n"
                     "  return mark .. 'ka' end})"),
            "");
  qvlua_set_button(&game.host, A, 1);
  qvlua_set_button(&game.host, B, 1);
  testing::internal::CaptureStderr();
  game.tick(2000);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(game.eval("failed, take()"), "true,");
  game.tick(3000);
  EXPECT_EQ(game.eval("take()"), "+ka +kb t1 t2");
  game.tick(4000);
  EXPECT_EQ(game.eval("take()"), "t1 t2");
}

TEST_F(UnitsFrame, HelpShowsWhileStartIsHeld) {
  create();
  game.tick(1000);
  expect_help_shown(false);
  game.run("take()");
  press(START, 1, 2000);
  EXPECT_EQ(game.eval("take()"), "+st t1 t2");
  expect_help_shown(true);
  game.tick(3000);
  expect_help_shown(true);
  press(START, 0, 4000);
  expect_help_shown(false);
}

// The overlay shows whole, over a game's zoom, which comes back after it,
// with any zoom the game chose meanwhile.
TEST_F(UnitsFrame, HelpSetsTheZoomAsideWhileItShows) {
  create();
  game.tick(1000);
  press(SELECT, 1, 2000);
  press(SELECT, 0, 3000);
  EXPECT_EQ(soft_width, 100u);
  press(START, 1, 4000);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(soft_width, 480u);
  EXPECT_EQ(soft_height, 272u);
  ASSERT_EQ(game.run("system.setzoom({0, 0, 240, 136})"), "");
  EXPECT_EQ(soft_width, 480u);
  press(START, 0, 5000);
  EXPECT_EQ(soft_width, 240u);
  EXPECT_EQ(soft_height, 136u);
}

TEST_F(UnitsFrame, SelectTogglesZoomOnPress) {
  create();
  game.tick(1000);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(soft_width, 480u);
  struct {
    int value;
    int32_t offset;
    uint32_t width, height;
  } steps[] = {
      {1, 20 * 480 + 10, 100, 50}, {1, 20 * 480 + 10, 100, 50}, {0, 20 * 480 + 10, 100, 50},
      {1, 0, 480, 272},            {0, 0, 480, 272},            {1, 20 * 480 + 10, 100, 50},
  };
  int64_t now = 2000;
  for (const auto& step : steps) {
    SCOPED_TRACE(now);
    press(SELECT, step.value, now += 1000);
    EXPECT_EQ(offset, step.offset);
    EXPECT_EQ(soft_width, step.width);
    EXPECT_EQ(soft_height, step.height);
  }
  qvlua_set_button(&game.host, SELECT, 0);
}

TEST_F(UnitsFrame, WithoutZoomSelectShowsTheWholeBackground) {
  create("ZOOM = false\n");
  game.tick(1000);
  press(SELECT, 1, 2000);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(soft_width, 480u);
  EXPECT_EQ(soft_height, 272u);
  EXPECT_TRUE(label(ROW_SELECT).empty());
  qvlua_set_button(&game.host, SELECT, 0);
}

TEST_F(UnitsFrame, HelpLayout) {
  create();
  // The controller is centred on the 480 × 272 background.
  bk_sprite_t* controller = sprites("help.controller")[0];
  ASSERT_NE(controller->image, nullptr);
  EXPECT_EQ(controller->image->width, 414);
  EXPECT_EQ(controller->image->height, 181);
  const int32_t left = (480 - 414) / 2, top = (272 - 181) / 2;
  EXPECT_EQ(controller->x, left);
  EXPECT_EQ(controller->y, top);
  EXPECT_EQ(controller->layer, 30000);

  // Each label's glyphs overlap by a column; len counts one column more.
  auto extent = [](const std::vector<bk_sprite_t*>& glyphs) {
    int32_t len = 1;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_EQ(glyphs[i]->layer, 30001);
      EXPECT_EQ(glyphs[i]->y, glyphs[0]->y);
      if (i > 0) {
        EXPECT_EQ(glyphs[i]->x, glyphs[i - 1]->x + glyphs[i - 1]->image->width - 1);
      }
      len += glyphs[i]->image->width - 1;
    }
    return len;
  };
  std::vector<bk_sprite_t*> help = label(ROW_START);
  ASSERT_EQ(help.size(), 4u);
  EXPECT_EQ(extent(help), 53);
  EXPECT_EQ(help[0]->x, left + 206);
  EXPECT_EQ(help[0]->y, top + 136);

  std::vector<bk_sprite_t*> zoom = label(ROW_SELECT);  // centred on (167, 144)
  ASSERT_EQ(zoom.size(), 4u);
  EXPECT_EQ(zoom[0]->x, left + 167 - extent(zoom) / 2);

  std::vector<bk_sprite_t*> right_aligned = label(ROW_LEFT);  // "Left", ending at (58, 95)
  ASSERT_EQ(right_aligned.size(), 4u);
  EXPECT_EQ(right_aligned[0]->x, left + 58 - extent(right_aligned));
  EXPECT_EQ(right_aligned[0]->y, top + 95 - 8);
  std::vector<bk_sprite_t*> left_aligned = label(ROW_RIGHT);  // "Right", from (102, 95)
  ASSERT_EQ(left_aligned.size(), 5u);
  EXPECT_EQ(left_aligned[0]->x, left + 102);
  std::vector<bk_sprite_t*> up = label(ROW_UP);  // "Up", centred on (80, 72)
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0]->x, left + 80 - extent(up) / 2);
  EXPECT_EQ(up[0]->y, top + 72 - 8);

  // The last element of a list is its label even when it is the only one;
  // a button the keymap leaves out has an empty label.
  EXPECT_EQ(label(ROW_L1).size(), 7u);  // "nolabel"
  EXPECT_TRUE(label(ROW_R1).empty());
  EXPECT_EQ(game.eval("#help.labels"), "14");
  // A front end that names no keys (the web page, the libretro core) has no caps.
  EXPECT_EQ(game.eval("next(help.caps)"), "nil");
}

// The keys the front end names are caps at their buttons, shown with the
// overlay; the paused player's switch shows and hides the overlay between
// ticks, and gives it back as the game's Start left it.
TEST_F(UnitsFrame, KeyCapsAndThePausedPlayersSwitch) {
  qvlua_set_key_name(B, "J");
  qvlua_set_key_name(START, "ENTER");
  create();
  for (int slot = 0; slot < QVLUA_BUTTONS; ++slot) qvlua_set_key_name(slot, "");
  EXPECT_EQ(game.eval("help.caps.b.text, help.caps.start.text, help.caps.a"), "J,ENTER,nil");
  std::vector<bk_sprite_t*> cap = sprites("help.caps.b");
  ASSERT_EQ(cap.size(), 1u);
  const int32_t left = (480 - 414) / 2, top = (272 - 181) / 2;
  EXPECT_EQ(cap[0]->x, left + 333 - cap[0]->image->width / 2);  // centred on the Cross button
  EXPECT_EQ(cap[0]->y, top + 118 - 8);
  EXPECT_EQ(sprites("help.caps.start").size(), 5u);

  game.tick(1000);
  expect_help_shown(false);
  EXPECT_NE(cap[0]->flags & BK_SPRITE_HIDDEN, 0u);
  qvlua_show_help(&game.host, 1);
  expect_help_shown(true);
  EXPECT_EQ(cap[0]->flags & BK_SPRITE_HIDDEN, 0u);
  qvlua_show_help(&game.host, -1);
  expect_help_shown(false);
  press(START, 1, 2000);
  expect_help_shown(true);
  qvlua_show_help(&game.host, 0);
  expect_help_shown(false);
  qvlua_show_help(&game.host, -1);
  expect_help_shown(true);
}

TEST_F(UnitsFrame, LabelsUseTheUpperCaseGlyphs) {
  create();
  std::vector<bk_sprite_t*> lower = label(ROW_A);   // "fire"
  std::vector<bk_sprite_t*> upper = label(ROW_B);   // "FIRE"
  std::vector<bk_sprite_t*> marks = label(ROW_X);   // "??"
  std::vector<bk_sprite_t*> other = label(ROW_Y);   // two bytes without a glyph
  ASSERT_EQ(lower.size(), 4u);
  ASSERT_EQ(upper.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NE(lower[i]->image, nullptr);
    EXPECT_EQ(lower[i]->image, upper[i]->image);
  }
  ASSERT_EQ(marks.size(), 2u);
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0]->image, marks[0]->image);
  EXPECT_EQ(other[1]->image, marks[0]->image);
  EXPECT_NE(marks[0]->image, lower[0]->image);
}

}  // namespace
