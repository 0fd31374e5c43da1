// Egg Catch, a bundled game, played through: a player in this process watches
// the game's eggs and writes what it presses as an input file; qvplay plays
// that file headless over the packed ROM, and the value file must then hold
// the high score, which the next run shows and keeps.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bk_rand.h"
#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"
#include "host/qvlua.h"
#include "host/value_store.h"
#include "rom/rom_file.h"
#include "tests/support/host_harness.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* ROM_NAME = "Egg Catch.qvr";
constexpr int TICK_LIMIT = 60 * 300;

// The player, run in the game's state: it holds the buttons of the place
// where the next egg comes down until it has `points`, then those of the
// place farthest from it, so that the eggs break. It presses Cross (GAME A)
// while the game shows its demonstration.
const char* const PLAYER = R"(
local PLACES = {"left+up", "left+down", "right+up", "right+down"}
local FARTHEST = {4, 3, 2, 1}
function player_buttons(points)
  local game = frmeggcatch
  if game.mode == "demo" then
    return "cross"
  end
  if game.mode ~= "play" and game.mode ~= "miss" then
    return "-"
  end
  local next = nil
  for _, egg in ipairs(game.eggs) do
    if next == nil or egg.step > next.step then
      next = egg
    end
  end
  if next == nil then
    return "-"
  end
  if game.score < points then
    return PLACES[next.chute]
  end
  return PLACES[FARTHEST[next.chute]]
end

-- The number the four digits show ("" when dark, "?" for a shape that is
-- no digit), and whether the HI mark is lit.
local DIGITS = {abcdef = 0, bc = 1, abdeg = 2, abcdg = 3, bcfg = 4, acdfg = 5, acdefg = 6, abc = 7,
                abcdefg = 8, abcdfg = 9}
function shown()
  local game = frmeggcatch
  local text = ""
  for digit = 1, 4 do
    local lit = ""
    for bar in ("abcdefg"):gmatch(".") do
      if game.imgdigit[digit][bar].visible then
        lit = lit .. bar
      end
    end
    if lit ~= "" then
      text = text .. (DIGITS[lit] or "?")
    end
  end
  return text .. (game.imghi.visible and " HI" or "")
end
)";

// Input slots by the names of qvplay's input files, as the shell sets them.
struct button_slot_t {
  const char* name;
  int slot;
};
constexpr button_slot_t BUTTON_SLOTS[] = {{"up", 1},     {"down", 2},   {"left", 3},   {"right", 4},
                                          {"circle", 5}, {"cross", 6},  {"triangle", 7}, {"square", 8}};

// The game in this process, ticked as `qvplay --headless` ticks it: a fresh
// random generator, the clock at 0 when the game is made and 1/60 s later at
// each tick, the buttons of tick N set just before it.
class local_game_t {
 public:
  explicit local_game_t(const std::string& rom_path) {
    bk_srand(0);
    if (game_.open(rom_path) != 0) return;
    std::string error = game_.run(PLAYER);
    if (!error.empty()) {
      ADD_FAILURE() << error;
      return;
    }
    running_ = true;
  }

  bool running() const { return running_; }
  int ticks() const { return ticks_; }

  void tick(const std::string& buttons) {
    for (int slot = 0; slot < QVLUA_BUTTONS; ++slot) qvlua_set_button(&game_.host, slot, 0);
    for (const button_slot_t& button : BUTTON_SLOTS)
      if (("+" + buttons + "+").find("+" + std::string(button.name) + "+") != std::string::npos)
        qvlua_set_button(&game_.host, button.slot, 1);
    ++ticks_;
    game_.tick(static_cast<int64_t>(ticks_) * 1'000'000 / 60);
  }

  // `return EXPRESSION` in the game's state, its result as text.
  std::string eval(const std::string& expression) { return game_.eval(expression); }

  // Plays with the player until the game is over, or the limit: the lines of
  // the input file that presses the same buttons.
  std::string play(int points) {
    std::string input, held;
    while (ticks_ < TICK_LIMIT && eval("frmeggcatch.mode") != "over") {
      std::string buttons = eval("player_buttons(" + std::to_string(points) + ")");
      if (buttons != held) input += std::to_string(ticks_ + 1) + " " + buttons + "\n";
      held = buttons;
      tick(buttons);
    }
    return input;
  }

 private:
  game_t game_;
  bool running_ = false;
  int ticks_ = 0;
};

class GameEggCatch : public testing::Test {
 protected:
  fs::path directory = fs::temp_directory_path() / ("qvplay_eggcatch_" + std::to_string(getpid()));

  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(directory);
    fs::copy_file(EGGCATCH_ROM, path(ROM_NAME));
    std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
  }
  void TearDown() override {
    fs::remove_all(directory);
    std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
  }

  std::string path(const std::string& name) const { return (directory / name).string(); }

  run_t qvplay(const std::string& input, int ticks) const {
    write_file(path("keys.txt"), bytes_of(input));
    return run_command("cd '" + directory.string() + "' && " + QVPLAY_PATH + " --headless --ticks " +
                       std::to_string(ticks) + " --input keys.txt '" + ROM_NAME + "'");
  }

  // The high score in the game's value file, as the registry unit keeps it.
  std::string saved_high_score() const {
    std::error_code error;
    if (fs::file_size(path("high/Egg Catch.sco"), error) != VALUE_STORE_BYTES) return "no value file";
    vdLoadHighscore(path("high/Egg Catch.sco").c_str());
    uint8_t type = VALUE_NONE;
    char value[VALUE_TEXT_MAX + 1];
    if (qvlua_load_value(nullptr, "hiscore", &type, value) < 0) return "no hiscore";
    return type == VALUE_NUMBER ? value : "hiscore of type " + std::to_string(type);
  }
};

TEST_F(GameEggCatch, ScoresLosesAndKeepsTheHighScore) {
  constexpr int POINTS = 15;
  std::string input;
  int ticks = 0;
  std::string score;
  {
    local_game_t game(path(ROM_NAME));
    ASSERT_TRUE(game.running());
    // Switched on, it lights every segment, then shows a demonstration under
    // the high score, which is none yet.
    game.tick("-");
    EXPECT_EQ(game.eval("shown()"), "8888 HI");
    for (int n = 0; n < 90; ++n) game.tick("-");
    EXPECT_EQ(game.eval("frmeggcatch.mode"), "demo");
    EXPECT_EQ(game.eval("shown()"), "0 HI");

    input = game.play(POINTS);
    ASSERT_EQ(game.eval("frmeggcatch.mode"), "over") << "still playing after " << game.ticks() << " ticks";
    score = game.eval("frmeggcatch.score");
    EXPECT_GE(std::stoi(score), POINTS);
    EXPECT_EQ(game.eval("frmeggcatch.misses"), "3");
    EXPECT_EQ(game.eval("frmeggcatch.imggameover.visible"), "true");
    EXPECT_EQ(game.eval("shown()"), score);
    // The eggs came faster as the score rose.
    EXPECT_LT(std::stoi(game.eval("frmeggcatch.beatinterval()")), 400);
    ticks = game.ticks();
  }

  // The player's presses, played by qvplay, give the same game: its value
  // file holds the score as the high score.
  run_t run = qvplay(input, ticks + 30);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(saved_high_score(), score);

  // Started again, the game shows that high score and keeps it through a
  // worse game.
  std::string again;
  {
    local_game_t game(path(ROM_NAME));  // the value store holds the file's record
    ASSERT_TRUE(game.running());
    for (int n = 0; n < 90; ++n) game.tick("-");
    EXPECT_EQ(game.eval("shown()"), score + " HI");
    again = game.play(0);
    ASSERT_EQ(game.eval("frmeggcatch.mode"), "over");
    EXPECT_EQ(game.eval("frmeggcatch.score"), "0");
    EXPECT_EQ(game.eval("frmeggcatch.hiscore"), score);
    ticks = game.ticks();
  }
  run = qvplay(again, ticks + 30);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(saved_high_score(), score);
}

}  // namespace
