// The bundled games' help overlays, with the keys the desktop names by
// default: every glyph of every label and key cap on the screen, whatever
// the size of the game's background.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "engine/bk_image.h"
#include "engine/bk_sprite.h"
#include "host/qvlua.h"
#include "tests/support/host_harness.h"

namespace {

// The overlay's labels and caps: their texts in `texts`, every glyph's image
// in `glyphs`; `frame` is the game's per-frame function.
const char* const GLYPHS = R"(
local help
for i = 1, 255 do
  local name, value = debug.getupvalue(frame, i)
  if name == nil then break end
  if name == 'help' then help = value end
end
texts, glyphs = {}, {}
local function add(label)
  if label.text ~= '' then texts[#texts + 1] = label.text end
  for _, glyph in ipairs(label) do glyphs[#glyphs + 1] = glyph end
end
for _, label in ipairs(help.labels) do add(label) end
for _, cap in pairs(help.caps) do add(cap) end
)";

struct bundled_game_t {
  const char* name;
  const char* rom;
  const char* longest_label;
};

class HelpOverlay : public testing::TestWithParam<bundled_game_t> {};

// Held Start shows the overlay at no less than the screen's own size, every
// glyph inside the presented rectangle.
TEST_P(HelpOverlay, ShowsWholeAndLegible) {
  // The desktop's default keys, as its caps say them.
  const char* const keys[QVLUA_BUTTONS] = {"",  "UP", "DOWN", "LEFT", "RIGHT", "C", "X", "S", "Z",
                                           "A", "D",  "",     "",     "",      "",  "SPACE", "ENTER"};
  for (int slot = 0; slot < QVLUA_BUTTONS; ++slot) qvlua_set_key_name(slot, keys[slot]);
  game_t game;
  const int opened = game.open(GetParam().rom);
  for (int slot = 0; slot < QVLUA_BUTTONS; ++slot) qvlua_set_key_name(slot, "");
  ASSERT_EQ(opened, 0);
  constexpr int START_SLOT = 16;
  game.tick(1000);
  qvlua_set_button(&game.host, START_SLOT, 1);
  game.tick(2000);
  const qvlua_rect_t shown = qvlua_presented_rect(&game.host);
  EXPECT_LE(shown.w, 480);
  EXPECT_LE(shown.h, 272);
  lua_State* L = game.host.L;
  qvlua_ref_get(L, game.host.tick_ref);
  lua_setglobal(L, "frame");
  ASSERT_EQ(game.run(GLYPHS), "");
  EXPECT_EQ(game.eval("#texts > 8"), "true");
  EXPECT_EQ(game.eval("table.concat(texts, '|'):find('" + std::string(GetParam().longest_label) + "', 1, true) ~= nil"),
            "true");
  lua_getglobal(L, "glyphs");
  const auto count = static_cast<lua_Integer>(lua_rawlen(L, -1));
  EXPECT_GT(count, 40);
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_rawgeti(L, -1, i);
    auto* sprite = static_cast<bk_sprite_t**>(luaL_checkudata(L, -1, "image"));
    const bk_sprite_t* glyph = *sprite;
    ASSERT_NE(glyph->image, nullptr);
    EXPECT_EQ(glyph->flags & BK_SPRITE_HIDDEN, 0u) << "glyph " << i;
    EXPECT_GE(glyph->x, shown.x) << "glyph " << i;
    EXPECT_GE(glyph->y, shown.y) << "glyph " << i;
    EXPECT_LE(glyph->x + glyph->image->width, shown.x + shown.w) << "glyph " << i;
    EXPECT_LE(glyph->y + glyph->image->height, shown.y + shown.h) << "glyph " << i;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

INSTANTIATE_TEST_SUITE_P(BundledGames, HelpOverlay,
                         testing::Values(bundled_game_t{"EggCatch", EGGCATCH_ROM, "GAME B"},
                                         bundled_game_t{"TowerClimb", TOWERCLIMB_ROM, "ENTER"}),
                         [](const testing::TestParamInfo<bundled_game_t>& info) { return info.param.name; });

}  // namespace
