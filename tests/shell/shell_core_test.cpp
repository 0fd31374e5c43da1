// The shell's pure rules: game paths, the frame loop's skip count, and
// controller input mapping from a scripted controller.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/error_screen.h"
#include "shell/guard.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

// The "cannot start" screen: the message, then the game's own places only;
// standard error has the whole traceback.
TEST(ShellErrorScreen, AScriptErrorShowsTheGamesOwnFrames) {
  const char* error =
      "main.lua:6: loadunit: unit registy.lua not found\n"
      "stack traceback:\n"
      "\t[C]: in function 'error'\n"
      "\tsystem.lua:52: in upvalue 'fail'\n"
      "\t[C]: in field 'loadunit'\n"
      "\tmain.lua:6: in main chunk";
  EXPECT_EQ(script_error_screen_text(error),
            "main.lua:6: loadunit: unit registy.lua not found\nmain.lua:6: in main chunk");
  EXPECT_EQ(script_error_screen_text("main.lua:1: unexpected symbol near '='"),
            "main.lua:1: unexpected symbol near '='");
  EXPECT_EQ(script_error_screen_text(nullptr), "the game's script failed");
  // A game the watchdog stopped names the line it was running.
  EXPECT_EQ(stopped_responding_reason("main.lua:170"),
            "It ran for more than 5 seconds without returning (stopped at main.lua:170), so it was ended. Its saved "
            "values are kept.");
  EXPECT_EQ(stopped_responding_reason(),
            "It ran for more than 5 seconds without returning, so it was ended. Its saved values are kept.");
}

TEST(ShellPaths, RomAndValueFilesFromTheFileName) {
  struct {
    const char* name;
    const char* rom;
    const char* value;
  } cases[] = {
      {"Game.qvr", "roms/Game.qvr", "high/Game.sco"},
      {"Game", "roms/Game", "high/Gsco"},
      {"Mario Bros. (Nintendo, Multi Screen).qvr", "roms/Mario Bros. (Nintendo, Multi Screen).qvr",
       "high/Mario Bros. (Nintendo, Multi Screen).sco"},
      {"ab", "roms/ab", "high/sco"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rom_path(c.name), c.rom) << c.name;
    EXPECT_EQ(value_path(c.name), c.value) << c.name;
  }
}

// The frame loop's catch-up rule on scripted timings: each period draws one
// tick (drawn_us of work) and runs `skip` catch-up ticks (catch_up_us each);
// waits for samples are not work and do not appear.
struct load_t {
  int periods;
  int64_t drawn_us;
  int64_t catch_up_us;
};

std::vector<int> skips_under(const std::vector<load_t>& loads) {
  std::vector<int> seen;
  int skip = 0;
  for (const load_t& load : loads)
    for (int p = 0; p < load.periods; ++p) {
      int64_t period_us = load.drawn_us + skip * load.catch_up_us;
      skip = next_skip_count(skip, period_us, load.drawn_us);
      seen.push_back(skip);
    }
  return seen;
}

TEST(ShellFrameLoop, CatchUpTicksFollowTheLoadAndComeBackDown) {
  struct {
    const char* name;
    std::vector<load_t> loads;
    std::vector<int> expected;
  } cases[] = {
      // A light game never skips a frame.
      {"light", {{6, 4'000, 3'000}}, {0, 0, 0, 0, 0, 0}},
      // One long frame: one catch-up tick, then drawing every tick again.
      {"hiccup", {{1, 60'000, 3'000}, {4, 4'000, 3'000}}, {1, 0, 0, 0, 0}},
      // Drawing takes 25 ms for a while: every other tick is drawn, then all.
      {"load comes and goes", {{4, 25'000, 3'000}, {3, 4'000, 3'000}}, {1, 1, 1, 1, 0, 0, 0}},
      // Drawing takes 40 ms for good: the count settles at two, never swings.
      {"sustained overload", {{8, 40'000, 2'000}}, {1, 2, 2, 2, 2, 2, 2, 2}},
      // Nothing fits: the count stops at five.
      {"overwhelmed", {{7, 200'000, 20'000}}, {1, 2, 3, 4, 5, 5, 5}},
      // Near the edge (15.5 ms a drawn tick): no swinging either.
      {"at the edge", {{1, 17'000, 1'000}, {6, 15'500, 1'000}}, {1, 1, 1, 1, 1, 1, 1}},
      {"just under", {{1, 17'000, 1'000}, {3, 14'000, 1'000}}, {1, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(skips_under(c.loads), c.expected) << c.name;
}

TEST(ShellFrameLoop, TheCountComesDownOnePeriodAtATimeFromAnyHeight) {
  // After an overload that took it to five, a light load brings it to 0.
  std::vector<int> seen = skips_under({{6, 200'000, 2'000}, {6, 4'000, 2'000}});
  EXPECT_EQ(std::vector<int>(seen.begin() + 6, seen.end()), (std::vector<int>{4, 3, 2, 1, 0, 0}));
}

// ---- Input mapping, with the controller replaced by a queue of samples.

std::deque<uint32_t> samples;
uint32_t next_sample() {
  uint32_t buttons = samples.empty() ? 0 : samples.front();
  if (!samples.empty()) samples.pop_front();
  return buttons;
}

class ShellInput : public testing::Test {
 protected:
  void SetUp() override {
    platform_set_sample_source(next_sample);
    samples.clear();
    state = qvlua_t{};
    bIsZoomEnabled = false;
    salirderom = 0;
    ancientButtons = 0;
    screen = SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(screen, nullptr);
    player_screen = screen_pixels(screen);
    paint_screen();
    // Leave the host's Select latch released.
    qvlua_set_button(&state, QVLUA_SELECT_SLOT, 0);
  }
  void TearDown() override {
    platform_set_sample_source(nullptr);
    player_screen = {};
    SDL_FreeSurface(screen);
    screen = nullptr;
  }

  void paint_screen() { SDL_FillRect(screen, nullptr, 0x1234); }
  uint16_t screen_pixel() const { return *static_cast<const uint16_t*>(screen->pixels); }

  // One tick with `buttons` held: the slots that are 1 afterwards.
  std::vector<int> tick(uint32_t buttons) {
    samples.push_back(buttons);
    vdInput();
    std::vector<int> set;
    for (int slot = 0; slot < QVLUA_BUTTONS; ++slot)
      if (state.input[slot]) set.push_back(slot);
    return set;
  }
};

TEST_F(ShellInput, EachButtonFillsItsSlot) {
  struct {
    uint32_t buttons;
    std::vector<int> slots;
  } cases[] = {
      {0, {}},
      {PSP_UP, {1}},
      {PSP_DOWN, {2}},
      {PSP_LEFT, {3}},
      {PSP_RIGHT, {4}},
      {PSP_CIRCLE, {5}},
      {PSP_CROSS, {6}},
      {PSP_TRIANGLE, {7}},
      {PSP_SQUARE, {8}},
      {PSP_LTRIGGER, {9}},
      {PSP_RTRIGGER, {10}},
      {PSP_START, {16}},
      {PSP_UP | PSP_RIGHT | PSP_CROSS | PSP_SQUARE | PSP_START, {1, 4, 6, 8, 16}},
      // Bits that stand for no button reach no slot.
      {0x0002 | 0x0004 | 0x0400 | 0x0800 | 0x10000, {}},
  };
  for (const auto& c : cases) {
    // A release between cases, so that every case starts from nothing held.
    tick(0);
    EXPECT_EQ(tick(c.buttons), c.slots) << std::hex << c.buttons;
    EXPECT_EQ(salirderom, 0);
  }
  // Nothing held: all 17 slots are 0 and no press edge remains.
  EXPECT_EQ(tick(0), std::vector<int>{});
  for (int16_t pressed : ashPulsaciones) EXPECT_EQ(pressed, 0);
}

TEST_F(ShellInput, HeldAndPressedTables) {
  tick(PSP_CROSS | PSP_LTRIGGER);
  EXPECT_EQ(ashBotones[4], 1);
  EXPECT_EQ(ashPulsaciones[4], 1);
  EXPECT_EQ(ashBotones[12], 1);
  EXPECT_EQ(ashPulsaciones[12], 1);
  tick(PSP_CROSS | PSP_RTRIGGER);
  EXPECT_EQ(ashBotones[4], 1);
  EXPECT_EQ(ashPulsaciones[4], 0);  // still held: no new press
  EXPECT_EQ(ashBotones[12], 0);
  EXPECT_EQ(ashBotones[13], 1);
  EXPECT_EQ(ashPulsaciones[13], 1);
  EXPECT_EQ(ancientButtons, PSP_CROSS | PSP_RTRIGGER);
  for (int unused : {8, 9, 14, 15, 16, 17, 18, 19}) EXPECT_EQ(ashBotones[unused], 0) << unused;
}

TEST_F(ShellInput, SelectPressReachesTheGameForOneTickAndClearsTheScreen) {
  EXPECT_EQ(tick(PSP_SELECT), std::vector<int>{15});
  EXPECT_EQ(screen_pixel(), 0);
  EXPECT_TRUE(bIsZoomEnabled);
  paint_screen();
  for (int held = 0; held < 5; ++held) EXPECT_EQ(tick(PSP_SELECT), std::vector<int>{}) << held;
  EXPECT_EQ(screen_pixel(), 0x1234);  // no new press, no clear
  EXPECT_TRUE(bIsZoomEnabled);
  tick(0);
  EXPECT_EQ(tick(PSP_SELECT | PSP_UP), (std::vector<int>{1, 15}));
  EXPECT_FALSE(bIsZoomEnabled);  // the second press toggles back
}

TEST_F(ShellInput, LWithRLeavesTheGame) {
  EXPECT_EQ(tick(PSP_LTRIGGER), std::vector<int>{9});
  EXPECT_EQ(salirderom, 0);
  EXPECT_EQ(tick(PSP_LTRIGGER | PSP_RTRIGGER), (std::vector<int>{9, 10}));
  EXPECT_EQ(salirderom, 1);

  // R first, then L: the same.
  salirderom = 0;
  tick(0);
  EXPECT_EQ(tick(PSP_RTRIGGER), std::vector<int>{10});
  EXPECT_EQ(salirderom, 0);
  EXPECT_EQ(tick(PSP_RTRIGGER | PSP_LTRIGGER), (std::vector<int>{9, 10}));
  EXPECT_EQ(salirderom, 1);
}

TEST_F(ShellInput, StartIsHeldEveryTick) {
  for (int held = 0; held < 4; ++held) EXPECT_EQ(tick(PSP_START), std::vector<int>{16}) << held;
}

TEST_F(ShellInput, AButtonHeldIntoTheNextGameIsNoNewPress) {
  tick(PSP_SELECT | PSP_CROSS);  // the last tick of one game
  // The next game starts with a fresh host; the held tables carry over.
  state = qvlua_t{};
  paint_screen();
  EXPECT_EQ(tick(PSP_SELECT | PSP_CROSS), std::vector<int>{6});
  EXPECT_EQ(ashPulsaciones[11], 0);
  EXPECT_EQ(ashPulsaciones[4], 0);
  EXPECT_EQ(screen_pixel(), 0x1234);
}

}  // namespace
