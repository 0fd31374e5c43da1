// Tower Climb, a bundled two-screen game, played headless through its packed
// ROM: a climb that scores, then a wait under the pots until the game is over,
// read off the screenshots' LCD segments; the high score kept in the value
// file and shown by the next run; and the zoom, which shows one screen of the
// tall handheld at a time, the one where the action is.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/png_rgba.h"
#include "formats/rle_writer.h"
#include "host/value_store.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* ROM_NAME = "Tower Climb.qvr";
const fs::path GAME_DIR = fs::path(TOWERCLIMB_SOURCE_DIR);

// Background rows where each screen of the handheld starts: the top half, the
// bottom half below the hinge, and the middle, where the help overlay shows.
constexpr int TOP_SCREEN = 0;
constexpr int BOTTOM_SCREEN = 288;
constexpr int MIDDLE = 144;
constexpr int SCREEN_WIDTH = 480;
constexpr int SCREEN_HEIGHT = 272;

// Pictures as RGB565, with the alpha of each pixel.
struct picture_t {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> rgb565;
  std::vector<uint8_t> alpha;

  uint16_t at(int x, int y) const { return rgb565[static_cast<size_t>(y) * width + x]; }
};

// A PNG as RGB565 with its alpha. The game's art is narrowed as the packer
// narrows it, to the nearest level; a screenshot holds the screen's RGB565
// pixels widened to 8 bits, whose top bits are those pixels again.
enum class colours_t { art, screen };

picture_t read_picture(const fs::path& file, colours_t colours) {
  bytes_t bytes = read_file(file.string());
  rle_picture_t decoded;
  std::string problem;
  picture_t picture;
  if (!png_decode_rgba(bytes, decoded, problem)) {
    ADD_FAILURE() << file << ": " << problem;
    return picture;
  }
  picture.width = decoded.width;
  picture.height = decoded.height;
  for (size_t i = 0; i < decoded.rgba.size(); i += 4) {
    const uint8_t r = decoded.rgba[i], g = decoded.rgba[i + 1], b = decoded.rgba[i + 2];
    const auto top_bits = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    picture.rgb565.push_back(colours == colours_t::art ? rle_rgb565(r, g, b) : top_bits);
    picture.alpha.push_back(decoded.rgba[i + 3]);
  }
  return picture;
}

// A segment of the LCD as the game's layout.lua places it.
struct segment_t {
  std::string picture;
  int left = 0;
  int top = 0;
};

// The segments this test reads, from the same layout.lua the game loads: the
// score's digits (bars "a" to "g" of each), the HI mark and GAME OVER.
struct layout_t {
  std::vector<std::map<char, segment_t>> digits;
  segment_t hi;
  segment_t gameover;
};

segment_t segment_on_top(lua_State* L) {
  segment_t segment;
  lua_geti(L, -1, 1);
  segment.picture = lua_tostring(L, -1);
  lua_geti(L, -2, 2);
  segment.left = static_cast<int>(lua_tointeger(L, -1));
  lua_geti(L, -3, 3);
  segment.top = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 3);
  return segment;
}

layout_t read_layout() {
  layout_t layout;
  lua_State* L = luaL_newstate();
  if (luaL_dofile(L, (GAME_DIR / "layout.lua").c_str()) != LUA_OK || !lua_istable(L, -1)) {
    ADD_FAILURE() << "layout.lua: " << lua_tostring(L, -1);
    lua_close(L);
    return layout;
  }
  lua_getfield(L, -1, "digits");
  for (lua_Integer i = 1; lua_geti(L, -1, i) == LUA_TTABLE; ++i) {
    std::map<char, segment_t> digit;
    for (char bar : std::string("abcdefg")) {
      lua_getfield(L, -1, std::string(1, bar).c_str());
      digit[bar] = segment_on_top(L);
      lua_pop(L, 1);
    }
    layout.digits.push_back(digit);
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  lua_getfield(L, -1, "hi");
  layout.hi = segment_on_top(L);
  lua_getfield(L, -2, "gameover");
  layout.gameover = segment_on_top(L);
  lua_close(L);
  return layout;
}

class GameTowerClimb : public testing::Test {
 protected:
  fs::path directory = fs::temp_directory_path() / ("qvplay_towerclimb_" + std::to_string(getpid()));
  picture_t background = read_picture(GAME_DIR / "background.png", colours_t::art);
  layout_t layout = read_layout();
  std::map<std::string, picture_t> segment_pictures;

  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(directory);
    fs::copy_file(TOWERCLIMB_ROM, path(ROM_NAME));
    ASSERT_EQ(background.width, SCREEN_WIDTH);
    ASSERT_EQ(layout.digits.size(), 4u);
  }
  void TearDown() override {
    fs::remove_all(directory);
    std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
  }

  std::string path(const std::string& name) const { return (directory / name).string(); }

  // Plays `input` until the last of `shot_ticks` and returns the screenshots
  // taken after those ticks.
  std::vector<picture_t> play(const std::string& input, const std::vector<int>& shot_ticks) {
    write_file(path("keys.txt"), bytes_of(input));
    std::string command = "cd '" + directory.string() + "' && " + QVPLAY_PATH + " --headless --ticks " +
                          std::to_string(shot_ticks.back()) + " --input keys.txt";
    for (int tick : shot_ticks) command += " --shot " + std::to_string(tick) + ":shot" + std::to_string(tick) + ".png";
    run_t run = run_command(command + " '" + ROM_NAME + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<picture_t> shots;
    for (int tick : shot_ticks)
      shots.push_back(read_picture(path("shot" + std::to_string(tick) + ".png"), colours_t::screen));
    return shots;
  }

  picture_t play(const std::string& input, int ticks) { return play(input, std::vector<int>{ticks}).front(); }

  // The high score in the value file, as the registry unit keeps it.
  std::string saved_high_score() const {
    std::error_code error;
    if (fs::file_size(path("high/Tower Climb.sco"), error) != VALUE_STORE_BYTES) return "no value file";
    vdLoadHighscore(path("high/Tower Climb.sco").c_str());
    uint8_t type = VALUE_NONE;
    char value[VALUE_TEXT_MAX + 1];
    if (qvlua_load_value(nullptr, "hiscore", &type, value) < 0) return "no hiscore";
    return type == VALUE_NUMBER ? value : "hiscore of type " + std::to_string(type);
  }

  // Lit: every opaque pixel of the segment's picture shows its ink, on a shot
  // of the top screen zoomed (one screen pixel per background pixel).
  bool lit(const picture_t& shot, const segment_t& segment) {
    auto found = segment_pictures.find(segment.picture);
    if (found == segment_pictures.end())
      found = segment_pictures
                  .emplace(segment.picture, read_picture(GAME_DIR / (segment.picture + ".png"), colours_t::art))
                  .first;
    const picture_t& ink = found->second;
    int opaque = 0;
    for (int y = 0; y < ink.height; ++y) {
      for (int x = 0; x < ink.width; ++x) {
        if (ink.alpha[static_cast<size_t>(y) * ink.width + x] != 255) continue;
        ++opaque;
        if (shot.at(segment.left + x, segment.top - TOP_SCREEN + y) != ink.at(x, y)) return false;
      }
    }
    return opaque > 0;
  }

  // The number the four digits show ("" when all are dark, "?" for a shape
  // that is no digit).
  std::string score_shown(const picture_t& shot) {
    static const std::map<std::string, char> DIGITS = {
        {"abcdef", '0'}, {"bc", '1'},     {"abdeg", '2'},   {"abcdg", '3'}, {"bcfg", '4'},
        {"acdfg", '5'},  {"acdefg", '6'}, {"abc", '7'},     {"abcdefg", '8'}, {"abcdfg", '9'}};
    std::string text;
    for (const auto& digit : layout.digits) {
      std::string bars;
      for (const auto& [bar, segment] : digit)
        if (lit(shot, segment)) bars += bar;
      if (bars.empty()) continue;
      auto found = DIGITS.find(bars);
      text += found == DIGITS.end() ? '?' : found->second;
    }
    return text;
  }

  // Whether the shot is the background's screen starting at row `first`, shown
  // one to one, judged on its four corners, which no segment, nor the help
  // overlay, ever covers.
  bool shows_screen(const picture_t& shot, int first) const {
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x)
        if ((x < 30 || x >= SCREEN_WIDTH - 30) && (y < 40 || y >= SCREEN_HEIGHT - 40) &&
            shot.at(x, y) != background.at(x, first + y))
          return false;
    return true;
  }

  // Unzoomed, the 480 × 560 handheld fits the screen's height: black on both sides.
  static bool shows_whole_handheld(const picture_t& shot) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < 100; ++x)
        if (shot.at(x, y) != 0 || shot.at(SCREEN_WIDTH - 1 - x, y) != 0) return false;
    return shot.at(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2) != 0;
  }
};

// Presses one button for three ticks at each of the ticks given.
std::string presses(const std::vector<std::pair<int, const char*>>& list) {
  std::string input = "1 -\n";
  for (const auto& [tick, button] : list)
    input += std::to_string(tick) + " " + button + "\n" + std::to_string(tick + 3) + " -\n";
  return input;
}

// Select at tick 5 zooms; Cross (GAME A) at 30 starts; then the climber goes
// up the way the glass leaves open, one move every 8 ticks, as far as the
// pots let him, and stays where he is sent back to until three pots hit him.
const std::vector<std::pair<int, const char*>> CLIMB = {
    {5, "select"}, {30, "cross"}, {60, "right"}, {68, "up"},    {76, "up"},    {84, "left"},
    {92, "up"},    {100, "up"},   {108, "right"}, {116, "up"},  {124, "up"},   {132, "up"},
    {140, "right"}, {148, "up"},  {156, "up"},   {164, "up"},   {172, "up"}};

TEST_F(GameTowerClimb, ScoresLosesAndKeepsTheHighScore) {
  // A minute of play: the climb scores, and the pots end the game well before.
  // A new record: the HI mark blinks beside it, lit half of every 0.8 s.
  std::vector<int> ticks;
  for (int tick = 3600; tick < 3648; tick += 6) ticks.push_back(tick);
  std::vector<picture_t> shots = play(presses(CLIMB), ticks);
  const picture_t& over = shots.front();
  EXPECT_TRUE(lit(over, layout.gameover));
  std::string score = score_shown(over);
  ASSERT_FALSE(score.empty());
  EXPECT_NE(score, "0");
  EXPECT_EQ(score.find('?'), std::string::npos) << score;
  EXPECT_EQ(saved_high_score(), score);
  int hi_lit = 0;
  for (const picture_t& shot : shots) {
    hi_lit += lit(shot, layout.hi);
    EXPECT_EQ(score_shown(shot), score);
  }
  EXPECT_EQ(hi_lit, 4);

  // The next start shows the high score under HI, and keeps it.
  picture_t restarted = play(presses({{5, "select"}}), 30);
  EXPECT_EQ(score_shown(restarted), score);
  EXPECT_TRUE(lit(restarted, layout.hi));
  EXPECT_FALSE(lit(restarted, layout.gameover));
  EXPECT_EQ(saved_high_score(), score);

  // A game that scores nothing leaves the high score alone.
  picture_t nothing = play(presses({{5, "select"}, {30, "cross"}}), 3600);
  EXPECT_TRUE(lit(nothing, layout.gameover));
  EXPECT_EQ(score_shown(nothing), "0");
  EXPECT_FALSE(lit(nothing, layout.hi));
  EXPECT_EQ(saved_high_score(), score);

  // Without a value file the high score starts at 0.
  fs::remove_all(path("high"));
  picture_t fresh = play(presses({{5, "select"}}), 30);
  EXPECT_EQ(score_shown(fresh), "0");
  EXPECT_TRUE(lit(fresh, layout.hi));
}

TEST_F(GameTowerClimb, ZoomShowsTheScreenOfTheAction) {
  struct {
    const char* what;
    std::vector<std::pair<int, const char*>> input;
    int tick;
    int screen;  // first background row shown, or -1 for the whole handheld
  } cases[] = {
      {"unzoomed", {}, 20, -1},
      {"zoomed before a game: the score's screen", {{5, "select"}}, 20, TOP_SCREEN},
      {"zoomed, then Select again", {{5, "select"}, {12, "select"}}, 20, -1},
      {"a game started: the climber on the street", {{5, "select"}, {30, "cross"}}, 40, BOTTOM_SCREEN},
      {"unzoomed in a game", {{30, "cross"}}, 40, -1},
      // Row 6 by tick 124, before the first pot can come that low.
      {"the climber past the hinge", std::vector(CLIMB.begin(), CLIMB.begin() + 11), 126, TOP_SCREEN},
      {"one row back down", [] {
         auto input = std::vector(CLIMB.begin(), CLIMB.begin() + 11);
         input.push_back({128, "down"});
         return input;
       }(), 130, BOTTOM_SCREEN},
      {"Start held: the help in the middle", {{5, "select"}, {30, "cross"}, {40, "start"}}, 42, MIDDLE},
      {"Start let go: back to the climber", {{5, "select"}, {30, "cross"}, {40, "start"}}, 50, BOTTOM_SCREEN},
  };
  for (const auto& c : cases) {
    picture_t shot = play(presses(c.input), c.tick);
    ASSERT_EQ(shot.width, SCREEN_WIDTH) << c.what;
    ASSERT_EQ(shot.height, SCREEN_HEIGHT) << c.what;
    if (c.screen < 0) {
      EXPECT_TRUE(shows_whole_handheld(shot)) << c.what;
    } else {
      EXPECT_TRUE(shows_screen(shot, c.screen)) << c.what;
      EXPECT_FALSE(shows_whole_handheld(shot)) << c.what;
    }
  }
}

}  // namespace
