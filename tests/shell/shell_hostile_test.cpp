// Careless and hostile games against the whole player: a zoom outside the
// background, and scripts that never return, however they get stuck. The
// player keeps answering, keeps the values the game saved, and says so.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "host/value_store.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Every game counts its ticks in the value store, so that what it saved before
// it got stuck can be checked afterwards.
const char* const COUNTING = R"(
local n = 0
function count() n = n + 1 system.savevalue('n', n) return n end
)";

bytes_t rom_of(const std::string& main_lua, const std::vector<tar_member_t>& extra = {}) {
  std::vector<tar_member_t> members{stream_member("main.bs", std::string(COUNTING) + main_lua)};
  members.insert(members.end(), extra.begin(), extra.end());
  return bzip2_compress(tar_archive(members));
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

class ShellHostile : public testing::Test {
 protected:
  fs::path directory = fs::temp_directory_path() / ("qvplay_hostile_" + std::to_string(getpid()));

  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  std::string path(const std::string& name) const { return (directory / name).string(); }

  run_t qvplay(const std::string& arguments, const std::string& environment = "") const {
    // The test's folder is the one the player works in, not the user's.
    return run_command("cd '" + directory.string() + "' && " + environment + " " + QVPLAY_PATH + " --root . " +
                       arguments);
  }

  // The count the game `name` saved, or -1.
  int saved_count(const std::string& name) const {
    vdLoadHighscore(path("high/" + name + ".sco").c_str());
    uint8_t type = 0;
    char text[VALUE_TEXT_MAX + 1];
    if (qvlua_load_value(nullptr, "n", &type, text) < 0) return -1;
    return std::atoi(text);
  }
};

TEST_F(ShellHostile, ZoomOutsideTheBackgroundPresentsWhatLiesInside) {
  // A 480 × 181 background, rows coloured by their number, zoomed by every
  // road a game has: setzoom, init's zoom argument with Select, and a
  // finaliser after the background was replaced by a smaller one.
  std::vector<rle_row_t> rows;
  for (int y = 0; y < 181; ++y)
    rows.push_back({{4, 480, std::vector<uint16_t>(480, static_cast<uint16_t>(y + 1))}});
  bytes_t background = rle_image(480, rows);
  std::vector<tar_member_t> pictures{{"bg.rle", std::string(background.begin(), background.end()), ""}};
  struct {
    const char* name;
    const char* lua;
    const char* input;
  } cases[] = {
      {"far", "bg = system.newimage() bg.picture.data = system.loadbin('bg.rle') system.setbackground(bg.picture)\n"
              "system.setzoom({0, 100000, 480, 181}) return function() count() end",
       "1 -\n"},
      {"onebelow", "bg = system.newimage() bg.picture.data = system.loadbin('bg.rle') system.setbackground(bg.picture)\n"
                   "system.setzoom({0, 1, 480, 181}) return function() count() end",
       "1 -\n"},
      {"init", "bg = system.newimage() bg.picture.data = system.loadbin('bg.rle')\n"
               "local f = system.init(bg, {}, function() end, function() end, {}, {0, 90, 480, 181})\n"
               "return function() count() f() end",
       "1 -\n3 select\n4 -\n"},
      {"finaliser", "bg = system.newimage() bg.picture.data = system.loadbin('bg.rle')\n"
                    "big = system.newimage() big.picture.data = string.pack('>I2I2I4', 480, 400, 0) .. "
                    "string.rep(string.pack('>I4', 0), 400) .. string.pack('>I2I2I2', 1, 1, 1)\n"
                    "system.setbackground(big.picture)\n"
                    "setmetatable({}, {__gc = function() system.setzoom({0, 300, 480, 100}) end})\n"
                    "return function() if count() == 2 then system.setbackground(bg.picture) collectgarbage() end end",
       "1 -\n"},
  };
  std::vector<std::future<run_t>> runs;
  for (const auto& c : cases) {
    write_file(path(std::string(c.name) + ".qvr"), rom_of(c.lua, pictures));
    write_file(path(std::string(c.name) + ".txt"), bytes_of(c.input));
    std::string arguments = std::string("--headless --ticks 8 --input ") + c.name + ".txt --shot 8:" + c.name +
                            ".png " + c.name + ".qvr";
    runs.push_back(std::async(std::launch::async, [this, arguments] { return qvplay(arguments); }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const char* name = cases[i].name;
    run_t run = runs[i].get();
    ASSERT_EQ(run.status, 0) << name << "\n" << run.out;
    SDL_Surface* shot = IMG_Load(path(std::string(name) + ".png").c_str());
    ASSERT_NE(shot, nullptr) << name;
    // Whatever was presented came from inside the background: every pixel is
    // one of its rows' colours (or black around a smaller picture).
    for (int y = 0; y < shot->h; y += 3) {
      const uint8_t* p = static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch;
      uint8_t r, g, b;
      SDL_GetRGB(p[0] | p[1] << 8 | p[2] << 16, shot->format, &r, &g, &b);
      int row_colour = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
      EXPECT_LE(row_colour, 181) << name << " row " << y;
    }
    SDL_FreeSurface(shot);
    EXPECT_EQ(saved_count(name), 8) << name;
  }
}

// Each way of never returning: stopped by the watchdog hook (Lua code), or by
// the player's guard (finalisers and loops inside the C library, where no hook
// runs). The run ends with status 2 within about ten seconds, says why, and
// the values saved before are kept.
TEST_F(ShellHostile, StuckGamesAreEndedWithTheirValuesKept) {
  struct {
    const char* name;
    const char* lua;
  } cases[] = {
      {"loop", "return function() if count() == 10 then while true do end end end"},
      {"pcall", "return function() if count() == 10 then while true do pcall(function() while true do end end) end "
                "end end"},
      {"pattern", "return function() if count() == 10 then string.rep('a', 20000):find('.-.-.-.-b') end end"},
      {"finaliser",
       "return function() if count() == 10 then setmetatable({}, {__gc = function() while true do end end}) "
       "collectgarbage() end end"},
      {"collector",  // collected by the host's own step after the tick
       "return function() if count() == 10 then setmetatable({}, {__gc = function() while true do end end}) end "
       "local junk = {} for i = 1, 200 do junk[i] = {i} end end"},
      {"closing", "keep = setmetatable({}, {__gc = function() while true do end end})\n"
                  "return function() count() end"},
  };
  std::vector<std::future<std::pair<run_t, double>>> runs;
  for (const auto& c : cases) {
    write_file(path(std::string(c.name) + ".qvr"), rom_of(c.lua));
    // The closing game ends after its ticks: its finaliser runs at the end.
    std::string ticks = std::strcmp(c.name, "closing") == 0 ? "20" : "100000";
    std::string arguments = "--headless --ticks " + ticks + " " + c.name + ".qvr";
    runs.push_back(std::async(std::launch::async, [this, arguments] {
      auto start = clock_type::now();
      run_t run = qvplay(arguments);
      return std::make_pair(run, seconds_since(start));
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const char* name = cases[i].name;
    auto [run, seconds] = runs[i].get();
    EXPECT_EQ(run.status, 2) << name << "\n" << run.out;
    EXPECT_NE(run.out.find(std::string(name) + ".qvr stopped responding"), std::string::npos) << name << run.out;
    EXPECT_LT(seconds, 12) << name;
    EXPECT_GE(saved_count(name), std::strcmp(name, "closing") == 0 ? 20 : 10) << name;
  }
}

// Exit signals end the player within a second or two even while a script is
// stuck, with the values kept; windowed the same (SDL's dummy window here).
TEST_F(ShellHostile, SignalsEndAStuckPlayerAtOnce) {
  write_file(path("stuck.qvr"),
             rom_of("return function() if count() == 10 then string.rep('a', 20000):find('.-.-.-.-b') end end"));
  struct {
    const char* arguments;
    const char* environment;
  } modes[] = {
      {"--headless --ticks 100000 stuck.qvr", ""},
      {"stuck.qvr", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy"},
  };
  for (const auto& mode : modes) {
    fs::remove_all(path("high"));
    std::string command = "cd '" + directory.string() + "' && exec env " + mode.environment + " " + QVPLAY_PATH +
                          " --root . " + mode.arguments + " >/dev/null 2>&1";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // stuck since tick 10
    auto start = clock_type::now();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // Well before the guard's 8 s give-up, which a player deaf to the signal
    // would wait for; room for a loaded machine and the sanitizers.
    EXPECT_LT(seconds_since(start), 5.0) << mode.arguments;
    ASSERT_TRUE(WIFEXITED(status)) << mode.arguments;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << mode.arguments;
    EXPECT_GE(saved_count("stuck"), 10) << mode.arguments;
  }
}

// Windowed, a game the guard had to end cannot be unwound: the player starts
// afresh and says what happened (a game started at once then ends, status 2).
TEST_F(ShellHostile, AWindowedPlayerStartsAfreshAfterAStuckGame) {
  write_file(path("stuck.qvr"), rom_of("return function() if count() == 10 then "
                                       "string.rep('a', 20000):find('.-.-.-.-b') end end"));
  auto start = clock_type::now();
  run_t run = qvplay("stuck.qvr", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(run.status, 2) << run.out;
  // Said once by the stuck player; the fresh one shows it on the screen for a
  // few seconds and ends.
  size_t said = run.out.find("stuck.qvr stopped responding");
  ASSERT_NE(said, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("stuck.qvr stopped responding", said + 1), std::string::npos) << run.out;
  EXPECT_LT(seconds_since(start), 16);
  EXPECT_GE(saved_count("stuck"), 10);
}

}  // namespace
