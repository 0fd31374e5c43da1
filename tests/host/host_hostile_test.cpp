// Careless and hostile games against the host: the presented rectangle stays
// inside the background, a game whose finalisers collect while it closes still
// ends, and everything a game makes counts against one memory budget and is
// freed. The library calls that would run without end, and random bounds, are
// in scripts/hostile.lua.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <future>
#include <string>

#include "engine/bk_backgrnd.h"
#include "engine/bk_sprite.h"
#include "host/qvlua.h"
#include "tests/support/host_harness.h"

namespace {

// A game whose scripts can make pictures of any size: `picture(w, h, colour)`
// gives the bytes of a w × h opaque picture of one colour, each row with its
// own run data as pictures have; `tall(w, h)` one whose rows all share one
// transparent run,
// so its bytes grow only with its height; `heavy(n)` a tiny picture that
// carries n more bytes, all of which its decoded image keeps.
const char* const PICTURES = R"(
function picture(w, h, colour)
  local row = string.pack('>I2I2I2', 1, 1, 0x8000 | w) .. string.rep(string.pack('>I2', colour), w)
  local offsets = {}
  for r = 0, h - 1 do offsets[r + 1] = string.pack('>I4', r * #row) end
  return string.pack('>I2I2I4', w, h, w * h) .. table.concat(offsets) .. string.rep(row, h)
end
function tall(w, h)
  return string.pack('>I2I2I4', w, h, 0) .. string.rep(string.pack('>I4', 0), h) .. string.pack('>I2I2I2', 1, 1, 1)
end
function heavy(n) return picture(8, 8, 0) .. string.rep('\0', n) end
)";

std::string game_with(const std::string& lua) { return std::string(PICTURES) + lua; }

// ---- The presented rectangle

TEST(HostileZoom, RectanglesAreClippedToTheBackground) {
  game_t game;
  ASSERT_EQ(game.create(game_with("return function() end")), 0);
  ASSERT_EQ(game.run("bg = system.newimage(); bg.picture.data = picture(480, 181, 0x1234); "
                     "system.setbackground(bg.picture)"),
            "");
  struct {
    const char* zoom;
    qvlua_rect_t shown;
  } cases[] = {
      {"{0, 100000, 480, 181}", {0, 0, 480, 181}},  // nothing inside: the whole background
      {"{0, 1, 480, 181}", {0, 1, 480, 180}},
      {"{470, 0, 100, 50}", {470, 0, 10, 50}},
      {"{10, -5, 100, 20}", {10, 0, 100, 15}},
      {"{0, 0, 0, 0}", {0, 0, 480, 181}},
      {"{5, 5, -10, 10}", {0, 0, 480, 181}},
      {"{0, 0, 2147483647, 2147483647}", {0, 0, 480, 181}},
      {"{2147483647, 2147483647, 2147483647, 2147483647}", {0, 0, 480, 181}},
      {"{10, 20, 100, 50}", {10, 20, 100, 50}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(game.run(std::string("system.setzoom(") + c.zoom + ")"), "") << c.zoom;
    qvlua_rect_t shown = qvlua_presented_rect(&game.host);
    EXPECT_EQ(shown.x, c.shown.x) << c.zoom;
    EXPECT_EQ(shown.y, c.shown.y) << c.zoom;
    EXPECT_EQ(shown.w, c.shown.w) << c.zoom;
    EXPECT_EQ(shown.h, c.shown.h) << c.zoom;
    // The globals the presentation reads agree.
    EXPECT_EQ(offset, shown.y * 480 + shown.x) << c.zoom;
    EXPECT_EQ(soft_width, static_cast<uint32_t>(shown.w)) << c.zoom;
    EXPECT_EQ(soft_height, static_cast<uint32_t>(shown.h)) << c.zoom;
  }
}

TEST(HostileZoom, ARectangleChosenForALargerBackgroundIsCheckedAgainstTheCurrentOne) {
  game_t game;
  ASSERT_EQ(game.create(game_with("return function() end")), 0);
  ASSERT_EQ(game.run("bg = system.newimage(); bg.picture.data = picture(480, 560, 1); "
                     "system.setbackground(bg.picture); system.setzoom({0, 288, 480, 272})"),
            "");
  // The background shrinks behind the zoom's back (as the engine allows).
  ASSERT_EQ(bk_backgrnd_create(480, 181), 0);
  game.host.fb = bk_backgrnd_fb(&game.host.width, &game.host.height);
  qvlua_rect_t shown = qvlua_presented_rect(&game.host);
  EXPECT_EQ(shown.x, 0);
  EXPECT_EQ(shown.y, 0);
  EXPECT_EQ(shown.w, 480);
  EXPECT_EQ(shown.h, 181);
}

// ---- Library calls that run without end

// Lua's collector, asked for a collection by a finaliser while the state
// closes, never leaves its finalising step: the game's end would hang.
TEST(HostileCalls, FinalisersThatCollectWhileTheGameClosesLetItEnd) {
  for (const char* collect :
       {"system.newimage() collectgarbage('collect')", "collectgarbage()", "collectgarbage('step', 100)", "system.newimage() collectgarbage()",
        "system.newimage() collectgarbage('step', 100)", "collectgarbage('restart') system.newimage() local t = {}",
        "local s = system.newsound(); s.data = string.rep('\\0', 4096)"}) {
    auto closed = std::async(std::launch::async, [collect] {
      game_t game;
      if (game.create(std::string("setmetatable({}, {__gc = function() ") + collect + " end})\nreturn function() end") != 0)
        return std::string("not created");
      qvlua_destroy(&game.host);
      return std::string("closed");
    });
    if (closed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << collect << ": the game did not close";
      std::_Exit(1);  // the hung thread cannot be joined
    }
    EXPECT_EQ(closed.get(), "closed") << collect;
  }
}

// ---- One memory budget

TEST(HostileMemory, ReplacingAFullScreenPictureEveryTickFreesTheOldOne) {
  game_t game;
  ASSERT_EQ(game.create(game_with(R"(
    local img = system.newimage()
    local other = system.newimage()
    local colour = 0
    return function()
      colour = colour + 1
      img.picture.data = picture(480, 272, colour)
      other.picture = img.picture
    end)")),
            0);
  game.tick(0);
  size_t after_one = game.host.memory_used;
  for (int tick = 1; tick <= 600; ++tick) game.tick(tick * 16667);
  // 600 pictures of 261 KB were made; what stays is the last one and the
  // Lua heap's garbage of a few ticks.
  EXPECT_LT(game.host.memory_used, after_one + (8u << 20));
}

TEST(HostileMemory, ThrowawayImagesReuseTheirRecordsAndPictures) {
  game_t game;
  ASSERT_EQ(game.create(game_with(R"(
    local small = picture(4, 4, 0xFFFF)
    return function()
      for i = 1, 300 do
        local img = system.newimage()
        img.picture.data = small
        img.left = i
      end
    end)")),
            0);
  std::string error;
  for (int tick = 1; tick <= 400; ++tick) {
    game.tick(tick * 16667);
    bk_sprites_blit_nobg();  // the list forgets destroyed sprites as a draw does
  }
  EXPECT_EQ(game.host.last_error, nullptr);  // never "sprite limit reached"
  // 120,000 images were made: their records are reused, so they stay a few
  // chunks, and the game's memory does not grow with them.
  EXPECT_LT(bk_sprite_record_bytes(), 64u * 1024);
  EXPECT_LT(game.host.memory_used, 16u << 20);
}

TEST(HostileMemory, AHugeBackgroundFromSmallBytesIsRefusedAndTheGameGoesOn) {
  game_t game;
  ASSERT_EQ(game.create(game_with("return function() end")), 0);
  ASSERT_EQ(game.run("bg = system.newimage(); bg.picture.data = picture(480, 272, 7); "
                     "system.setbackground(bg.picture)"),
            "");
  // 80 KB of bytes that would make a 20000 × 20000 background (800 MB).
  ASSERT_EQ(game.run("huge = system.newimage(); huge.picture.data = tall(20000, 20000)"), "");
  EXPECT_NE(game.run("system.setbackground(huge.picture)").find("out of memory"), std::string::npos);
  EXPECT_EQ(game.host.width, 480);
  EXPECT_EQ(game.host.height, 272);
  EXPECT_EQ(game.host.fb[0], 7);
  EXPECT_LT(game.host.memory_used, QVLUA_MEMORY_LIMIT / 2);
  // The budget is shared: pictures fill it, then the Lua heap gets its memory
  // error, then freeing the pictures makes room again.
  EXPECT_EQ(game.run("keep = {} for i = 1, 1000 do local img = system.newimage() "
                     "local ok = pcall(function() img.picture.data = heavy(1 << 20) end) "
                     "if not ok then break end keep[i] = img end"),
            "");
  EXPECT_GT(game.host.memory_used, QVLUA_MEMORY_LIMIT - (4u << 20));
  EXPECT_LT(game.eval("#keep"), "256");
  EXPECT_NE(game.run("t = {} for i = 1, 1e7 do t[i] = i end").find("not enough memory"), std::string::npos);
  EXPECT_EQ(game.run("t = nil keep = nil collectgarbage() small = string.rep('x', 1 << 20)"), "");
  EXPECT_LT(game.host.memory_used, 16u << 20);
}

TEST(HostileMemory, SoundsCountAndAreFreedWhateverMadeThem) {
  game_t game;
  ASSERT_EQ(game.create(R"(
    snd = system.newsound()
    -- A finaliser that makes a sound while the game closes: no finaliser of
    -- that sound will ever run.
    keeper = setmetatable({}, {__gc = function()
      local late = system.newsound()
      late.data = string.rep('\0\1', 50000)
      system.playsound(late, true)
      local img = system.newimage()
      img.picture.data = string.pack('>I2I2I4I4I2I2I2I2', 1, 1, 1, 0, 1, 1, 0x8001, 5)
    end})
    return function() end)"),
            0);
  size_t before = game.host.memory_used;
  ASSERT_EQ(game.run("for i = 1, 50 do snd.data = string.rep('\\0\\1', 100000) end"), "");
  EXPECT_GE(game.host.memory_used, before + 200000);
  EXPECT_LT(game.host.memory_used, before + 2 * 200000 + (1u << 20));
  EXPECT_EQ(game.run("getmetatable(snd).__gc(snd) snd.data = string.rep('\\0\\1', 10)"), "");
  // LeakSanitizer, in the sanitized build, sees that nothing of the closing
  // finaliser's sound or picture is left once the host is destroyed.
  qvlua_destroy(&game.host);
  EXPECT_EQ(game.host.memory_used, 0u);
}

}  // namespace
