// The game selection menu: the cursor rules, the listing of roms/, the
// picture paths, the start-up check of its files, and whole menu sessions
// on the headless screen with a scripted controller.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <SDL/SDL_mixer.h>
#include <SDL/SDL_ttf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/home.h"
#include "formats/png_writer.h"
#include "game/buttons.h"
#include "host/qvlua.h"
#include "platform/window.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "shell/window.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"

namespace fs = std::filesystem;

namespace {

// ---- The cursor.

struct cursor_case_t {
  const char* what;
  int32_t count;
  menu_cursor_t before;
  uint32_t buttons;
  menu_cursor_t after;
  bool chosen;
  int32_t chosen_index;
  bool moved;
  bool fast;
};

void expect_cursor(const menu_cursor_t& actual, const menu_cursor_t& expected, const std::string& what) {
  EXPECT_EQ(actual.posCursor, expected.posCursor) << what;
  EXPECT_EQ(actual.posCursorEnPantallaListado, expected.posCursorEnPantallaListado) << what;
  EXPECT_EQ(actual.avanceCursorListado, expected.avanceCursorListado) << what;
}

TEST(MenuCursor, OneSampleOfButtons) {
  const cursor_case_t cases[] = {
      {"down at row 8 scrolls", 20, {8, 8, 0}, PSP_DOWN, {9, 8, 1}, false, -1, true, false},
      {"up at row 0 scrolls back", 20, {9, 0, 9}, PSP_UP, {8, 0, 8}, false, -1, true, false},
      {"down inside the rows", 20, {3, 3, 0}, PSP_DOWN, {4, 4, 0}, false, -1, true, false},
      {"up inside the rows", 20, {12, 4, 8}, PSP_UP, {11, 3, 8}, false, -1, true, false},
      {"down on the last entry", 20, {19, 8, 11}, PSP_DOWN, {19, 8, 11}, false, -1, false, false},
      {"up on the first entry", 20, {0, 0, 0}, PSP_UP, {0, 0, 0}, false, -1, false, false},
      {"R moves down without the pause", 20, {3, 3, 0}, PSP_RTRIGGER, {4, 4, 0}, false, -1, true, true},
      {"L moves up without the pause", 20, {3, 3, 0}, PSP_LTRIGGER, {2, 2, 0}, false, -1, true, true},
      {"R on the last entry is no move", 20, {19, 8, 11}, PSP_RTRIGGER, {19, 8, 11}, false, -1, false, false},
      {"L on the first entry is no move", 20, {0, 0, 0}, PSP_LTRIGGER, {0, 0, 0}, false, -1, false, false},
      {"down with R is fast", 20, {3, 3, 0}, PSP_DOWN | PSP_RTRIGGER, {4, 4, 0}, false, -1, true, true},
      {"cross chooses", 20, {5, 2, 3}, PSP_CROSS, {5, 2, 3}, true, 5, false, false},
      {"cross with down chooses the entry before the move", 20, {8, 8, 0}, PSP_CROSS | PSP_DOWN, {9, 8, 1}, true,
       8, true, false},
      {"cross with up chooses the entry before the move", 20, {4, 4, 0}, PSP_CROSS | PSP_UP, {3, 3, 0}, true, 4,
       true, false},
      {"down then up in one sample", 20, {3, 3, 0}, PSP_DOWN | PSP_UP, {3, 3, 0}, false, -1, true, false},
      {"down then L in one sample is fast", 20, {0, 0, 0}, PSP_DOWN | PSP_LTRIGGER, {0, 0, 0}, false, -1, true,
       true},
      {"down on a short list's last entry", 5, {4, 4, 0}, PSP_DOWN, {4, 4, 0}, false, -1, false, false},
      {"a single name is chosen", 1, {0, 0, 0}, PSP_CROSS, {0, 0, 0}, true, 0, false, false},
      {"cross on an empty list does nothing", 0, {0, 0, 0}, PSP_CROSS, {0, 0, 0}, false, -1, false, false},
      {"down on an empty list does nothing", 0, {0, 0, 0}, PSP_DOWN | PSP_RTRIGGER, {0, 0, 0}, false, -1, false,
       false},
      {"other buttons do nothing", 20, {5, 5, 0},
       PSP_LEFT | PSP_RIGHT | PSP_CIRCLE | PSP_SQUARE | PSP_TRIANGLE | PSP_START | PSP_SELECT, {5, 5, 0}, false, -1,
       false, false},
  };
  for (const auto& c : cases) {
    menu_cursor_t cursor = c.before;
    const menu_pass_t pass = menu_move(cursor, c.buttons, c.count);
    expect_cursor(cursor, c.after, c.what);
    EXPECT_EQ(pass.chosen, c.chosen) << c.what;
    if (c.chosen) {
      EXPECT_EQ(pass.chosen_index, c.chosen_index) << c.what;
    }
    EXPECT_EQ(pass.moved, c.moved) << c.what;
    EXPECT_EQ(pass.fast, c.fast) << c.what;
  }
}

// A tap moves one entry; a held direction waits for the repeat delay, then
// repeats every sample it is given.
TEST(MenuRepeat, HeldDirectionsWaitForTheDelay) {
  const uint32_t D = MENU_REPEAT_DELAY_MS;
  struct {
    uint32_t at_ms, buttons, passed;
  } samples[] = {
      {1000, PSP_DOWN, PSP_DOWN},                                   // pressed: moves at once
      {1091, PSP_DOWN, 0},                                          // still held: waits
      {1000 + D - 1, PSP_DOWN | PSP_CROSS, PSP_CROSS},              // Cross is never held back
      {1000 + D, PSP_DOWN, PSP_DOWN},                               // the delay is over: repeats
      {1000 + D + 16, PSP_DOWN, PSP_DOWN},                          //   and goes on repeating
      {1000 + D + 32, 0, 0},                                        // released
      {1000 + D + 48, PSP_DOWN, PSP_DOWN},                          // pressed again: moves at once
      {1000 + D + 64, PSP_DOWN | PSP_RTRIGGER, PSP_DOWN | PSP_RTRIGGER},  // R added: a new press
      {1000 + D + 80, PSP_DOWN | PSP_RTRIGGER, 0},                  //   whose delay starts now
      {1000 + D + 80, PSP_UP, PSP_UP},                              // another direction: at once
      {0xFFFFFEF0u, 0, 0},                                          // released
      {0xFFFFFF00u, PSP_UP, PSP_UP},                                // the clock may wrap
      {0xFFFFFF00u + D - 1, PSP_UP, 0},
      {0xFFFFFF00u + D, PSP_UP, PSP_UP},
  };
  menu_repeat_t repeat;
  for (const auto& sample : samples)
    EXPECT_EQ(menu_repeat(repeat, sample.buttons, sample.at_ms), sample.passed) << "at " << sample.at_ms;
}

// The music follows the player's volume and mute as the game's sound does.
TEST(MenuMusic, ItsLevelFollowsVolumeAndMute) {
  struct {
    int volume;
    bool mute;
    int level;
  } const cases[] = {
      {100, false, MENU_MUSIC_FULL}, {50, false, MENU_MUSIC_FULL / 2}, {10, false, MENU_MUSIC_FULL / 10},
      {0, false, 0},                 {100, true, 0},                   {70, true, 0},
  };
  for (const auto& c : cases) {
    settings_t chosen;
    chosen.volume = c.volume;
    chosen.mute = c.mute;
    EXPECT_EQ(menu_music_level(chosen), c.level) << c.volume << (c.mute ? " muted" : "");
  }
}

// Whatever the buttons, the highlight stays on a name, in a visible row, and
// the first visible entry plus the row is the highlighted entry.
TEST(MenuCursor, KeepsItsInvariantUnderAnyButtons) {
  std::mt19937 random(12345);
  const uint32_t choices[] = {0,
                              PSP_DOWN,
                              PSP_UP,
                              PSP_RTRIGGER,
                              PSP_LTRIGGER,
                              PSP_DOWN | PSP_UP,
                              PSP_DOWN | PSP_LTRIGGER,
                              PSP_CROSS | PSP_DOWN,
                              PSP_CROSS};
  for (int32_t count : {0, 1, 2, 8, 9, 10, 20, 200}) {
    menu_cursor_t cursor;
    for (int step = 0; step < 5000; ++step) {
      const menu_cursor_t before = cursor;
      const uint32_t buttons = choices[random() % std::size(choices)];
      const menu_pass_t pass = menu_move(cursor, buttons, count);
      const std::string where = "count " + std::to_string(count) + " step " + std::to_string(step);
      ASSERT_EQ(cursor.posCursor, cursor.avanceCursorListado + cursor.posCursorEnPantallaListado) << where;
      ASSERT_GE(cursor.posCursorEnPantallaListado, 0) << where;
      ASSERT_LT(cursor.posCursorEnPantallaListado, MENU_VISIBLE_ROWS) << where;
      ASSERT_GE(cursor.avanceCursorListado, 0) << where;
      ASSERT_GE(cursor.posCursor, 0) << where;
      if (count > 0) {
        ASSERT_LT(cursor.posCursor, count) << where;
      }
      ASSERT_LE(std::abs(cursor.posCursor - before.posCursor), 1) << where;
      ASSERT_EQ(pass.chosen, count > 0 && (buttons & PSP_CROSS) != 0) << where;
      if (pass.chosen) {
        ASSERT_EQ(pass.chosen_index, before.posCursor) << where;
      }
    }
  }
}

// The list can be shorter than when the menu was last shown.
TEST(MenuCursor, FitsAListThatShrank) {
  struct {
    const char* what;
    menu_cursor_t before;
    int32_t count;
    menu_cursor_t after;
  } cases[] = {
      {"still on the list", {3, 3, 0}, 5, {3, 3, 0}},
      {"scrolled past a short list", {19, 8, 11}, 5, {4, 4, 0}},
      {"keeps its row where it can", {19, 2, 17}, 12, {11, 2, 9}},
      {"just past the end", {5, 5, 0}, 5, {4, 4, 0}},
      {"an empty list", {7, 3, 4}, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    menu_cursor_t cursor = c.before;
    menu_fit_cursor(cursor, c.count);
    expect_cursor(cursor, c.after, c.what);
  }
}

// ---- Files.

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "qvplay-menu-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void touch(const fs::path& path, const std::string& bytes = "") {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(MenuNames, ListsEveryEntryButTheDirectoryLinks) {
  const fs::path dir = make_temp_dir();
  std::vector<std::string> expected = {"Game.qvr", "notes.txt", "picture.png", "README", ".hidden", "Sub"};
  expected.push_back(std::string(200, 'n') + ".qvr");
  for (int i = 0; i < 300; ++i) expected.push_back("Game " + std::to_string(i) + ".qvr");
  for (const auto& name : expected)
    if (name == "Sub")
      fs::create_directory(dir / name);
    else
      touch(dir / name);

  const std::vector<std::string> names = menu_list_names(dir.string() + "/");
  // In the directory's own order, not sorted.
  std::vector<std::string> delivered;
  for (const auto& entry : fs::directory_iterator(dir)) delivered.push_back(entry.path().filename().string());
  EXPECT_EQ(names, delivered);

  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  fs::remove_all(dir);
}

TEST(MenuNames, AMissingDirectoryListsNothing) {
  const fs::path dir = make_temp_dir();
  EXPECT_TRUE(menu_list_names((dir / "roms/").string()).empty());
  EXPECT_TRUE(menu_list_names(dir.string()).empty());
  fs::remove_all(dir);
}

// Runs with the current directory set to a fresh directory, and back.
class MenuDirectory : public testing::Test {
 protected:
  void SetUp() override {
    saved = fs::current_path();
    dir = make_temp_dir();
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(saved);
    fs::remove_all(dir);
  }
  // The font and the three menu pictures, as the run directory has them.
  static void install_menu_files() {
    fs::create_directories("img");
    fs::create_directories("roms");
    fs::copy_file(QVPLAY_MENU_FONT, "tahoma.ttf");
    for (const char* name : {"menu.png", "cursor.png", "rectangle.png"})
      fs::copy_file(fs::path(QVPLAY_ASSETS_DIR) / "img" / name, fs::path("img") / name);
  }
  fs::path saved, dir;
};

TEST_F(MenuDirectory, TheStartUpCheckNamesTheMissingFile) {
  install_menu_files();
  std::string missing;
  EXPECT_TRUE(menu_check_assets(missing));

  for (const char* name : {"img/menu.png", "img/cursor.png", "img/rectangle.png"}) {
    fs::rename(name, "aside");
    missing.clear();
    EXPECT_FALSE(menu_check_assets(missing)) << name;
    EXPECT_EQ(missing, name);
    fs::rename("aside", name);
  }
  // Without its font the menu is written with the built-in one.
  fs::rename("tahoma.ttf", "aside");
  EXPECT_TRUE(menu_check_assets(missing));
  fs::rename("aside", "tahoma.ttf");
  // A picture that is no picture counts as missing too.
  touch("img/cursor.png", "not a picture");
  EXPECT_FALSE(menu_check_assets(missing));
  EXPECT_EQ(missing, "img/cursor.png");
}

// ---- The files we ship.

TEST(MenuAssets, PicturesFitTheLayout) {
  const fs::path img = fs::path(QVPLAY_ASSETS_DIR) / "img";
  struct {
    const char* name;
    int min_width, min_height, max_width, max_height;
  } cases[] = {
      {"menu.png", 480, 272, 480, 272},
      // From (20, 80): past the names' right end (56 + 265) and the ninth row (99 + 8 × 14 + 14).
      {"rectangle.png", 56 + 265 - 20, 99 + 9 * 14 - 80, 330 - 20, 250 - 80},
      // A row is 14 pixels high, and the names start 16 pixels right of the cursor.
      {"cursor.png", 6, 6, 16, 14},
  };
  for (const auto& c : cases) {
    SDL_Surface* picture = IMG_Load((img / c.name).c_str());
    ASSERT_NE(picture, nullptr) << c.name << ": " << IMG_GetError();
    EXPECT_GE(picture->w, c.min_width) << c.name;
    EXPECT_GE(picture->h, c.min_height) << c.name;
    EXPECT_LE(picture->w, c.max_width) << c.name;
    EXPECT_LE(picture->h, c.max_height) << c.name;
    SDL_FreeSurface(picture);
  }
}

// Debian's mixer plays MP3 through libmad, whatever Mix_Init says about it.
TEST(MenuAssets, TheMixerLoadsTheMusicAndTheSound) {
  ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096), 0) << Mix_GetError();
  const fs::path snd = fs::path(QVPLAY_ASSETS_DIR) / "snd";
  Mix_Music* music = Mix_LoadMUS((snd / "music.mp3").c_str());
  EXPECT_NE(music, nullptr) << Mix_GetError();
  if (music != nullptr) {
    // The music really decodes: what the mixer hands the device is not silence.
    static std::atomic<bool> heard{false};
    Mix_SetPostMix(
        [](void*, Uint8* stream, int len) {
          for (int i = 0; i < len; ++i)
            if (stream[i] != 0) heard = true;
        },
        nullptr);
    Mix_PlayMusic(music, -1);
    for (int wait = 0; wait < 300 && !heard; ++wait) SDL_Delay(10);
    EXPECT_TRUE(heard) << "the music played silence";
    Mix_HaltMusic();
    Mix_SetPostMix(nullptr, nullptr);
    Mix_FreeMusic(music);
  }
  Mix_Chunk* sound = Mix_LoadWAV_RW(SDL_RWFromFile((snd / "button.wav").c_str(), "rb"), 1);
  ASSERT_NE(sound, nullptr) << Mix_GetError();
  // Under a second, so the menu's one-second wait hears it out.
  EXPECT_LT(sound->alen, 44100u * 4u);
  Mix_FreeChunk(sound);
  Mix_CloseAudio();
}

// ---- Whole menu sessions on the headless screen.

// Each controller read first lets the test look at the screen the previous
// pass flipped, then hands over the next scripted sample.
std::vector<uint32_t> script;
size_t script_at = 0;
std::function<void(size_t pass)> look;

uint32_t scripted_sample() {
  if (look) look(script_at);
  const uint32_t buttons = script_at < script.size() ? script[script_at] : PSP_CROSS;
  ++script_at;
  return buttons;
}

uint16_t pixel(int x, int y) {
  return static_cast<const uint16_t*>(screen->pixels)[y * screen->pitch / 2 + x];
}

constexpr uint16_t WHITE = 0xFFFF;
constexpr uint16_t MINI_COLOUR = 0x07E0;   // pure green in RGB565
constexpr uint16_t LARGE_COLOUR = 0x001F;  // pure blue

int count_pixels(int x0, int y0, int x1, int y1, uint16_t value) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pixel(x, y) == value;
  return n;
}

// A solid picture file (SDL_image recognises it by its bytes, whatever the name).
void write_solid_picture(const std::string& path, int width, int height, uint16_t colour) {
  SDL_Surface* picture = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 16, 0xF800, 0x07E0, 0x001F, 0);
  SDL_FillRect(picture, nullptr, colour);
  ASSERT_TRUE(platform_save_png(screen_pixels(picture), path));
  SDL_FreeSurface(picture);
}

class MenuSession : public MenuDirectory {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(TTF_Init(), 0);
    platform_options_t options;
    options.headless = true;
    screen = platform_open_screen(options);
    ASSERT_NE(screen, nullptr);
    font = TTF_OpenFont(QVPLAY_MENU_FONT, 12);
    ASSERT_NE(font, nullptr);
  }
  static void TearDownTestSuite() {
    TTF_CloseFont(font);
    font = nullptr;
    SDL_FreeSurface(screen);
    screen = nullptr;
    TTF_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  void SetUp() override {
    MenuDirectory::SetUp();
    install_menu_files();
    platform_set_sample_source(scripted_sample);
  }
  void TearDown() override {
    platform_set_sample_source(nullptr);
    look = nullptr;
    MenuDirectory::TearDown();
  }
  void run(std::vector<uint32_t> samples) {
    script = std::move(samples);
    script_at = 0;
    vdSelectApp();
  }
};

// L and R that left a game are still held when the menu opens: on the last
// name, L would move the highlight up (R has nowhere to go). It stays until
// they are let go, and L pressed again moves it.
TEST_F(MenuSession, ButtonsHeldFromTheGameWaitForTheirRelease) {
  for (const char* name : {"Alpha.qvr", "Beta.qvr", "Gamma.qvr"}) touch(fs::path("roms") / name);
  const std::vector<std::string> names = menu_list_names("roms/");
  const uint32_t LR = PSP_LTRIGGER | PSP_RTRIGGER;
  ancientButtons = 0;
  run({PSP_DOWN, 0, PSP_DOWN, 0, PSP_DOWN, 0, PSP_CROSS});
  ASSERT_EQ(achAppSeleccionada, names[2]);
  struct {
    std::vector<uint32_t> samples;
    size_t chosen;
  } const cases[] = {
      {{LR, LR, LR, 0, PSP_CROSS}, 2},
      {{LR, 0, PSP_LTRIGGER, 0, PSP_CROSS}, 1},
  };
  for (const auto& c : cases) {
    ancientButtons = LR;
    run(c.samples);
    EXPECT_EQ(achAppSeleccionada, names[c.chosen]);
  }
  ancientButtons = 0;
}

TEST_F(MenuSession, ChoosesMovesAndRemembersTheHighlight) {
  for (const char* name : {"Alpha.qvr", "Beta.qvr", "Gamma.qvr"}) touch(fs::path("roms") / name);
  const std::vector<std::string> names = menu_list_names("roms/");
  ASSERT_EQ(names.size(), 3u);
  // Only the second name has pictures.
  const std::string second = names[1];
  write_solid_picture(home_small_picture_path(second), 128, 96, MINI_COLOUR);
  write_solid_picture(home_large_picture_path(second), 480, 212, LARGE_COLOUR);

  std::vector<int> mini_seen, large_seen, cursor_rows;
  look = [&](size_t pass) {
    if (pass == 0) return;
    mini_seen.push_back(count_pixels(340, 86, 468, 182, MINI_COLOUR));
    large_seen.push_back(count_pixels(0, 60, 20, 272, LARGE_COLOUR));
    // Which rows have the cursor's pixels (anything but the panel in x 40..52).
    int row_with_cursor = -1;
    for (int row = 0; row < MENU_VISIBLE_ROWS; ++row) {
      const int y = 99 + 14 * row;
      for (int x = 42; x < 50; ++x)
        if ((pixel(x, y + 6) & 0xF800) >= 0xC000 && (pixel(x, y + 6) & 0x001F) < 0x10) row_with_cursor = row;
    }
    cursor_rows.push_back(row_with_cursor);
  };
  // Rest, move down, rest, rest, then Cross.
  bIsZoomEnabled = true;
  run({0, PSP_DOWN, 0, 0, PSP_CROSS});
  EXPECT_EQ(achAppSeleccionada, second);
  EXPECT_FALSE(bIsZoomEnabled);
  EXPECT_EQ(count_pixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0), SCREEN_WIDTH * SCREEN_HEIGHT) << "screen not black";

  // Seen before passes 1 to 4: after the first pass (no pictures for the
  // first name), after the move (the list redrawn, the pictures not yet),
  // after the rest that drew the second name's pictures, and after a quiet pass.
  ASSERT_EQ(mini_seen.size(), 4u);
  EXPECT_EQ(mini_seen, (std::vector<int>{0, 0, 128 * 96, 128 * 96}));
  EXPECT_EQ(large_seen, (std::vector<int>{0, 0, 20 * 212, 20 * 212}));
  EXPECT_EQ(cursor_rows, (std::vector<int>{0, 1, 1, 1}));

  // The next time the menu opens, the same entry is highlighted.
  look = nullptr;
  run({PSP_CROSS});
  EXPECT_EQ(achAppSeleccionada, second);
  // Moving away from a game with pictures to one without: once the cursor
  // rests, the background is back where the pictures were.
  mini_seen.clear();
  look = [&](size_t pass) {
    if (pass > 0) mini_seen.push_back(count_pixels(340, 86, 468, 182, MINI_COLOUR));
  };
  run({0, PSP_DOWN, 0, PSP_CROSS});
  EXPECT_EQ(achAppSeleccionada, names[2]);
  EXPECT_EQ(mini_seen, (std::vector<int>{128 * 96, 128 * 96, 0}));
}

TEST_F(MenuSession, DrawsOnlyTheRowsThatHoldNamesAndCutsLongOnes) {
  const std::string long_name = std::string(200, 'W') + ".qvr";
  for (const std::string& name : {std::string("A.qvr"), long_name}) touch(fs::path("roms") / name);
  std::vector<int> white_in_row(MENU_VISIBLE_ROWS);
  int white_right_of_cut = -1, white_near_cut = -1;
  look = [&](size_t pass) {
    if (pass != 1) return;
    // From the third line of each row: the row above may reach into it with its descenders.
    for (int row = 0; row < MENU_VISIBLE_ROWS; ++row)
      white_in_row[row] = count_pixels(40, 99 + 14 * row + 3, 321, 99 + 14 * row + 14, WHITE);
    const int long_row = menu_list_names("roms/")[0] == long_name ? 0 : 1;
    white_right_of_cut = count_pixels(321, 99 + 14 * long_row, SCREEN_WIDTH, 99 + 14 * long_row + 14, WHITE);
    white_near_cut = count_pixels(300, 99 + 14 * long_row, 321, 99 + 14 * long_row + 14, WHITE);
  };
  run({0, PSP_CROSS});
  EXPECT_GT(white_in_row[0], 0);
  EXPECT_GT(white_in_row[1], 0);
  for (int row = 2; row < MENU_VISIBLE_ROWS; ++row) EXPECT_EQ(white_in_row[row], 0) << "row " << row;
  EXPECT_GT(white_near_cut, 0);
  EXPECT_EQ(white_right_of_cut, 0);
}

// Longer than its nine rows, the list shows where the highlight is on the
// heading's line; a list that fits shows nothing there.
TEST_F(MenuSession, ALongListShowsAScrollMark) {
  const auto heading_right = [] { return count_pixels(200, 85, 321, 99, WHITE); };
  for (int i = 0; i < 9; ++i) touch(fs::path("roms") / ("Game " + std::to_string(i) + ".qvr"));
  int shown = -1;
  look = [&](size_t pass) {
    if (pass == 1) shown = heading_right();
  };
  run({0, PSP_CROSS});
  EXPECT_EQ(shown, 0) << "nine names fit";

  touch(fs::path("roms") / "Game 9.qvr");
  std::vector<int> seen;
  look = [&](size_t pass) {
    if (pass > 0) seen.push_back(heading_right());
  };
  run({0, PSP_DOWN, PSP_CROSS});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GT(seen[0], 0);
  EXPECT_NE(seen[1], seen[0]) << "the mark follows the highlight";
}

// With nothing to choose the menu never returns, so this session runs in a
// child process that reports what it saw and ends from inside the menu.
TEST_F(MenuSession, AnEmptyListSaysSoAndCrossDoesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  look = [](size_t pass) {
    static int heading_white = 0, message_white = 0;
    if (pass == 1) {
      heading_white = count_pixels(40, 85, 140, 99, WHITE);
      message_white = count_pixels(56, 99, 321, 113, WHITE);
    }
    if (pass == 5) {
      std::fprintf(stderr, "still in the menu; heading %s, message %s\n", heading_white > 0 ? "shown" : "missing",
                   message_white > 0 ? "shown" : "missing");
      std::_Exit(0);
    }
  };
  EXPECT_EXIT(run({0, PSP_CROSS, PSP_CROSS | PSP_DOWN, PSP_CROSS | PSP_RTRIGGER, PSP_CROSS}),
              testing::ExitedWithCode(0), "still in the menu; heading shown, message shown");
}

// A game that shows its help overlay's parts as `help`.
const char* const HELP_GAME = R"(
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
local frame = system.init(background, {b = {1, 'PLAY'}}, function() end, function() end, {}, nil)
for i = 1, 255 do
  local name, value = debug.getupvalue(frame, i)
  if name == 'help' then help = value end
end
return frame
)";

// A key bound in the settings names Cross wherever the player shows it: in
// the menu's footer, and on the Cross button of the help overlay of the
// games started afterwards.
TEST_F(MenuSession, TheBoundKeyNamesCrossInTheFooterAndTheHelp) {
  EXPECT_EQ(menu_footer_text(platform_key_name), "UP DOWN SELECT   A D SCROLL   X PLAY");
  std::vector<std::string> problems;
  const settings_t chosen = settings_parse("key.cross = j\n", SETTINGS_FILE, problems);
  ASSERT_TRUE(problems.empty());
  int key = 0;
  ASSERT_TRUE(platform_key_by_name(chosen.keys.at(0).keys.at(0), key));
  platform_bind_keys(PSP_CROSS, {key});
  EXPECT_EQ(menu_footer_text(platform_key_name), "UP DOWN SELECT   A D SCROLL   J PLAY");

  shell_name_keys_for_help();
  {
    std::vector<rle_row_t> rows(272, rle_row_t{{0, 480, {}}});
    const bytes_t background = rle_image(480, rows);
    game_t game;
    ASSERT_EQ(game.create(HELP_GAME, {{"bg.rle", std::string(background.begin(), background.end()), ""}}), 0);
    EXPECT_EQ(game.eval("help.caps.b.text, help.caps.a.text, help.caps.start.text, help.caps.select.text"),
              "J,C,ENTER,SPACE");
  }
  platform_bind_keys(PSP_CROSS, {SDLK_x});
  for (int slot = 0; slot < QVLUA_BUTTONS; ++slot) qvlua_set_key_name(slot, "");
}

}  // namespace
