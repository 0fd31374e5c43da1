// qvplay end to end without a window: a small game made here runs headless
// with scripted buttons; its screenshots, sound file and value file, and the
// exit status of games that cannot start.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/value_store.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t BACKGROUND = 0x001F;  // blue
constexpr uint16_t DOT = 0xF800;         // red
constexpr int DOT_TOP = 100;
constexpr int DOT_LEFT = 40;
constexpr int TICK_BYTES = 2940;

// The game: a blue background, a red 8 × 8 dot that a 100 ms timer moves 10
// pixels right, and Cross (the "b" slot) plays a short beep and counts the
// presses in the value store.
const char* const GAME = R"(
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
dot = system.newimage()
dot.picture.data = system.loadbin('dot.rle')
x = 40  -- left can be written, not read
dot.left, dot.top, dot.visible = x, 100, true
beep = system.newsound()
beep.data = system.loadbin('beep.raw')
presses = system.loadvalue('presses') or 0
mover = system.newtimer()
mover.ontimer = function() x = x + 10; dot.left = x end
mover.interval = 100
mover.enabled = true
local keymap = {b = {'fire', 'Fire'}}
local function keydown(key)
  if key == 'fire' then
    presses = presses + 1
    system.savevalue('presses', presses)
    system.playsound(beep)
  end
end
return system.init(background, keymap, keydown, function() end, {mover}, nil)
)";

std::string as_string(const bytes_t& bytes) { return std::string(bytes.begin(), bytes.end()); }

bytes_t solid_image(int width, int height, uint16_t colour) {
  return rle_image(width, std::vector<rle_row_t>(height, rle_row_t{{4, static_cast<uint16_t>(width),
                                                                   std::vector<uint16_t>(width, colour)}}));
}

// 0.05 s (2205 samples, three ticks) of a square wave, big-endian.
std::string beep_samples() {
  std::string raw;
  for (int i = 0; i < 2205; ++i) {
    int16_t value = (i / 50) % 2 ? 8000 : -8000;
    raw += static_cast<char>(static_cast<uint16_t>(value) >> 8);
    raw += static_cast<char>(value & 0xFF);
  }
  return raw;
}

bytes_t game_rom(const std::string& main_lua) {
  return bzip2_compress(tar_archive({stream_member("main.bs", main_lua),
                                     {"bg.rle", as_string(solid_image(480, 272, BACKGROUND)), ""},
                                     {"dot.rle", as_string(solid_image(8, 8, DOT)), ""},
                                     {"beep.raw", beep_samples(), ""}}));
}

class ShellHeadless : public testing::Test {
 protected:
  fs::path directory = fs::temp_directory_path() / ("qvplay_headless_" + std::to_string(getpid()));

  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  std::string path(const std::string& name) const { return (directory / name).string(); }

  run_t qvplay(const std::string& arguments) const {
    // The test's folder is the one the player works in, not the user's.
    return run_command("cd '" + directory.string() + "' && " + QVPLAY_PATH + " --root . " + arguments);
  }

  // A pixel of a PNG the player wrote, as RGB565 through the screen's format.
  static uint16_t png_pixel(SDL_Surface* picture, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(picture->pixels) + y * picture->pitch +
                       x * picture->format->BytesPerPixel;
    uint32_t value = 0;
    std::memcpy(&value, p, picture->format->BytesPerPixel);
    uint8_t r, g, b;
    SDL_GetRGB(value, picture->format, &r, &g, &b);
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
  }
};

TEST_F(ShellHeadless, PlaysAGameWithScriptedButtons) {
  write_file(path("Test Game.qvr"), game_rom(GAME));
  write_file(path("keys.txt"), bytes_of("# press Cross at tick 20, once\n"
                                        "1 -\n"
                                        "20 cross\n"
                                        "26 -   # released\n"));
  const std::string arguments =
      "--headless --ticks 60 --input keys.txt --shot 5:early.png --shot 30:late.png --wav sound.wav 'Test Game.qvr'";
  run_t run = qvplay(arguments);
  ASSERT_EQ(run.status, 0) << run.out;

  // The dot moves 10 pixels at every 100 ms of the virtual clock: at ticks 6,
  // 12, 18, 24 and 30.
  struct {
    const char* shot;
    int dot_left;
  } shots[] = {{"early.png", DOT_LEFT}, {"late.png", DOT_LEFT + 50}};
  for (const auto& shot : shots) {
    SDL_Surface* picture = IMG_Load(path(shot.shot).c_str());
    ASSERT_NE(picture, nullptr) << shot.shot << ": " << IMG_GetError();
    EXPECT_EQ(picture->w, 480);
    EXPECT_EQ(picture->h, 272);
    for (int y = 0; y < 272; y += 7) {
      for (int x = 0; x < 480; x += 3) {
        bool on_dot = x >= shot.dot_left && x < shot.dot_left + 8 && y >= DOT_TOP && y < DOT_TOP + 8;
        ASSERT_EQ(png_pixel(picture, x, y), on_dot ? DOT : BACKGROUND) << shot.shot << " at " << x << "," << y;
      }
    }
    SDL_FreeSurface(picture);
  }

  // 60 ticks of 1470 stereo values; silent until the press at tick 20, the
  // beep lasts exactly three ticks.
  bytes_t wav = read_file(path("sound.wav"));
  ASSERT_EQ(wav.size(), 44u + 60 * TICK_BYTES);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  auto le32 = [&](size_t at) { return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | uint32_t(wav[at + 3]) << 24; };
  auto le16 = [&](size_t at) { return static_cast<uint16_t>(wav[at] | wav[at + 1] << 8); };
  EXPECT_EQ(le32(4), 36u + 60 * TICK_BYTES);
  EXPECT_EQ(le16(20), 1);       // PCM
  EXPECT_EQ(le16(22), 2);       // stereo
  EXPECT_EQ(le32(24), 44100u);  // frames per second
  EXPECT_EQ(le16(34), 16);      // bits
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(le32(40), 60u * TICK_BYTES);
  for (int tick = 1; tick <= 60; ++tick) {
    auto begin = wav.begin() + 44 + (tick - 1) * TICK_BYTES;
    bool silent = std::all_of(begin, begin + TICK_BYTES, [](uint8_t byte) { return byte == 0; });
    EXPECT_EQ(silent, tick < 20 || tick > 22) << "tick " << tick;
  }
  auto first = wav.begin() + 44 + 19 * TICK_BYTES;
  EXPECT_EQ(static_cast<int16_t>(first[0] | first[1] << 8), -8000);  // left
  EXPECT_EQ(static_cast<int16_t>(first[2] | first[3] << 8), -8000);  // right

  // The press was counted and saved when the run ended.
  vdLoadHighscore(path("high/Test Game.sco").c_str());
  uint8_t type = 0;
  char presses[VALUE_TEXT_MAX + 1];
  ASSERT_EQ(qvlua_load_value(nullptr, "presses", &type, presses), 1);
  EXPECT_STREQ(presses, "1");

  // The same run gives the same files, byte for byte; the saved count goes on.
  bytes_t late = read_file(path("late.png"));
  ASSERT_EQ(qvplay(arguments).status, 0);
  EXPECT_EQ(read_file(path("late.png")), late);
  EXPECT_EQ(read_file(path("sound.wav")), wav);
  vdLoadHighscore(path("high/Test Game.sco").c_str());
  ASSERT_EQ(qvlua_load_value(nullptr, "presses", &type, presses), 1);
  EXPECT_STREQ(presses, "2");
}

// A headless run draws only the frames it saves; the files are the same, byte
// for byte, as when it draws every tick. The games: one that changes its
// presented rectangle (to shapes that leave parts of the screen uncovered),
// its background and its sprites as it goes, and the two bundled ones, with
// Select toggling the zoom.
const char* const RESHAPING_GAME = R"(
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
small = system.newimage()
small.picture.data = system.loadbin('dot.rle')
dots, frames = {}, 0
local zooms = {{0, 0, 480, 272}, {100, 50, 100, 200}, {0, 0, 480, 60}, {10, 10, 470, 262}, nil}
local function frame()
  frames = frames + 1
  if frames % 7 == 0 then
    local d = system.newimage()
    d.picture.data = system.loadbin('dot.rle')
    d.left, d.top, d.visible, d.layer = frames % 470, frames % 260, true, frames % 5
    dots[#dots + 1] = d
  end
  if frames % 11 == 0 and #dots > 3 then table.remove(dots, 1) end
  if frames % 13 == 0 then collectgarbage() end
  for i, d in ipairs(dots) do d.left = (frames * i) % 470 end
  if frames % 17 == 0 then system.setzoom(zooms[frames // 17 % 5 + 1]) end
  if frames == 60 then system.setbackground(small.picture) end
  if frames == 90 then system.setbackground(background.picture) end
end
system.setbackground(background.picture)
return frame
)";

TEST_F(ShellHeadless, DrawingOnlyTheSavedFramesGivesTheSameFiles) {
  write_file(path("reshaping.qvr"), game_rom(RESHAPING_GAME));
  write_file(path("keys.txt"), bytes_of("1 -\n5 cross\n8 -\n30 select\n31 -\n40 left\n52 -\n70 select\n71 -\n"
                                        "75 right\n90 cross\n93 -\n110 select\n111 -\n130 start\n140 -\n"));

  const std::string shots = "--shot 1:a.png --shot 18:b.png --shot 35:c.png --shot 52:d.png --shot 61:e.png "
                            "--shot 69:f.png --shot 86:g.png --shot 91:h.png --shot 120:i.png";
  for (const std::string& rom : {path("reshaping.qvr"), std::string(EGGCATCH_ROM), std::string(TOWERCLIMB_ROM)}) {
    SCOPED_TRACE(rom);
    std::map<std::string, bytes_t> files[2];
    for (int every = 0; every < 2; ++every) {
      fs::remove_all(path("high"));
      run_t run = qvplay(std::string("--headless --ticks 150 --input keys.txt --wav sound.wav ") + shots +
                         (every ? " --draw-every-tick '" : " '") + rom + "'");
      ASSERT_EQ(run.status, 0) << run.out;
      for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "keys.txt" && name.find(".qvr") == std::string::npos)
          files[every][fs::relative(entry.path(), directory).string()] = read_file(entry.path().string());
      }
    }
    EXPECT_EQ(files[0].size(), 11u);  // nine shots, the sound and the values
    for (const auto& [name, bytes] : files[1]) EXPECT_TRUE(files[0][name] == bytes) << name;
  }
}

// A record of a run plays back to the same files: screenshots, sound and
// values, for a game that seeds its random numbers from the calendar and
// keeps the time it started; the record is an input file with its header.
const char* const CHANCE_GAME = R"(
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
system.randomize()
started = system.now()
local dots = {}
for i = 1, 6 do
  local d = system.newimage()
  d.picture.data = system.loadbin('dot.rle')
  d.visible = true
  dots[i] = d
end
local presses, frames = system.loadvalue('presses') or 0, 0
local function keydown(key) if key == 'fire' then presses = presses + 1 end end
local frame = system.init(background, {b = {'fire', 'Fire'}}, keydown, function() end, {}, nil)
return function()
  frames = frames + 1
  for _, d in ipairs(dots) do d.left, d.top = system.random(470), system.random(260) end
  system.savevalue('presses', presses)
  system.savevalue('seen', started .. '/' .. system.random(1000000))
  return frame()
end
)";

TEST_F(ShellHeadless, ARecordPlaysBackToTheSameFiles) {
  write_file(path("chance.qvr"), game_rom(CHANCE_GAME));
  write_file(path("keys.txt"), bytes_of("1 -\n10 cross\n12 -\n40 cross+left\n41 -\n70 cross\n"));
  const std::string shots = " --shot 1:a.png --shot 45:b.png --shot 90:c.png --wav sound.wav chance.qvr";
  run_t recorded = qvplay("--headless --ticks 90 --input keys.txt --record game.rec" + shots);
  ASSERT_EQ(recorded.status, 0) << recorded.out;
  std::map<std::string, bytes_t> first;
  for (const char* name : {"a.png", "b.png", "c.png", "sound.wav", "high/chance.sco"}) first[name] = read_file(path(name));

  // The record: its header, then the buttons whenever they changed, then its end.
  const std::string record = as_string(read_file(path("game.rec")));
  EXPECT_EQ(record.rfind("# qvplay record 3\n# rom chance.qvr\n# image ", 0), 0u) << record;
  EXPECT_NE(record.find("\n# clock 946684800\n# zone +00:00\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\n1 -\n10 cross\n12 -\n40 left+cross\n41 -\n70 cross\n# end 90\n"), std::string::npos)
      << record;

  // Replayed a second later, from the values saved at the first run's end:
  // the record's own values and calendar make it the same game. Its values
  // are written only when asked.
  sleep(1);
  run_t replayed = qvplay("--headless --save-values --replay game.rec" + shots);
  ASSERT_EQ(replayed.status, 0) << replayed.out;
  for (const auto& [name, bytes] : first) EXPECT_TRUE(read_file(path(name)) == bytes) << name;
  // Without --save-values the user's value file is left as it is.
  write_file(path("high/chance.sco"), bytes_of(std::string(777, '\0')));
  ASSERT_EQ(qvplay("--headless --replay game.rec" + shots).status, 0);
  EXPECT_EQ(read_file(path("high/chance.sco")), bytes_of(std::string(777, '\0')));

  // A record of another ROM, or of another version of this one, is refused
  // unless told to play it anyway.
  write_file(path("other.qvr"), game_rom(std::string(CHANCE_GAME) + "\n-- another version\n"));
  run_t other = qvplay("--headless --replay game.rec other.qvr");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("game.rec was recorded with chance.qvr, not this other.qvr"), std::string::npos)
      << other.out;
  write_file(path("chance.qvr"), game_rom(std::string(CHANCE_GAME) + "\n-- another version\n"));
  other = qvplay("--headless --replay game.rec chance.qvr");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("as it was then: the ROM has changed since"), std::string::npos) << other.out;
  EXPECT_EQ(qvplay("--headless --replay-other-rom --replay game.rec chance.qvr").status, 0);

  // --record never writes over a file that is there, nor ever over the game.
  EXPECT_EQ(qvplay("--headless --ticks 5 --record chance.qvr chance.qvr").status, 1);
  EXPECT_EQ(qvplay("--headless --ticks 5 --overwrite --record chance.qvr chance.qvr").status, 1);
  EXPECT_EQ(qvplay("--headless --ticks 5 --record game.rec chance.qvr").status, 1);
  EXPECT_EQ(qvplay("--headless --ticks 5 --overwrite --record game.rec chance.qvr").status, 0);
  EXPECT_EQ(as_string(read_file(path("game.rec"))).find("# end 5\n") != std::string::npos, true);

  // A header line cut short is read as an empty one.
  write_file(path("short.rec"), bytes_of("# rom\n# clock\n1 -\n"));
  EXPECT_EQ(qvplay("--headless --ticks 5 --replay short.rec chance.qvr").status, 1);  // the clock is no number
  write_file(path("short.rec"), bytes_of("# rom\n1 -\n"));
  EXPECT_EQ(qvplay("--headless --ticks 5 --replay short.rec chance.qvr").status, 0);
  // Refused: a damaged header, and buttons given twice.
  write_file(path("bad.rec"), bytes_of("# values 0g\n1 -\n"));
  EXPECT_EQ(qvplay("--headless --ticks 5 --replay bad.rec chance.qvr").status, 1);
  EXPECT_EQ(qvplay("--headless --replay game.rec --input keys.txt chance.qvr").status, 1);
}

// Also: with --root the player works in that directory, while the paths given
// on the command line stay the caller's.
TEST_F(ShellHeadless, LWithREndsTheRunAfterThatTicksSound) {
  write_file(path("game.qvr"), game_rom(GAME));
  write_file(path("keys.txt"), bytes_of("3 cross\n10 l\n12 l+r\n"));
  fs::create_directories(path("work"));
  run_t run = qvplay("--root work --headless --ticks 100 --input keys.txt --wav out.wav game.qvr");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(path("out.wav")).size(), 44u + 12 * TICK_BYTES);
  EXPECT_TRUE(fs::exists(path("work/high/game.sco")));
  EXPECT_FALSE(fs::exists(path("high")));
}

// --shot names the caller's file: an old one is replaced, and a link there
// is replaced too, never written through.
TEST_F(ShellHeadless, ShotsReplaceTheirFilesAndNeverFollowALink) {
  write_file(path("Test Game.qvr"), game_rom(GAME));
  write_file(path("victim"), bytes_of("precious"));
  write_file(path("early.png"), bytes_of("an old shot"));
  fs::create_symlink(path("victim"), path("late.png"));
  run_t run = qvplay("--headless --ticks 10 --shot 5:early.png --shot 10:late.png 'Test Game.qvr'");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(path("victim")), bytes_of("precious"));
  for (const char* shot : {"early.png", "late.png"}) {
    EXPECT_FALSE(fs::is_symlink(path(shot))) << shot;
    const bytes_t png = read_file(path(shot));
    ASSERT_GE(png.size(), 8u) << shot;
    EXPECT_EQ(bytes_t(png.begin() + 1, png.begin() + 4), bytes_of("PNG")) << shot;
  }
}

TEST_F(ShellHeadless, GamesThatCannotStart) {
  write_file(path("plain.qvr"), tar_archive({stream_member("main.bs", GAME)}));
  write_file(path("noise.qvr"), bzip2_compress(bytes_of(std::string(3000, 'x'))));
  write_file(path("broken.qvr"), game_rom("local x = 1\nerror('the game broke')\n"));
  write_file(path("nomain.qvr"), bzip2_compress(tar_archive({{"other.bs", "", ""}})));
  write_file(path("bad keys.txt"), bytes_of("1 -\n2 fire\n"));
  // Input files that are no plain files of a sane size: refused, never waited on.
  ASSERT_EQ(mkfifo(path("keys.fifo").c_str(), 0600), 0);
  write_file(path("huge keys.txt"), bytes_of("1 -\n"));
  fs::resize_file(path("huge keys.txt"), (64u << 20) + 1);
  fs::create_directories(path("folder.qvr"));
  // A run directory with neither the font nor the pictures, and one with the
  // font but without the pictures.
  fs::create_directories(path("bare/roms"));
  fs::create_directories(path("fonted"));
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", path("fonted/tahoma.ttf"));
  struct {
    const char* arguments;
    int status;
    const char* says;
  } cases[] = {
      {"--headless --ticks 5 missing.qvr", 1, "can't bz2openstream"},
      {"--headless --ticks 5 missing.qvr", 1, "missing.qvr: No such file or directory"},
      // A folder is a game's sources: this one has none.
      {"--headless --ticks 5 folder.qvr", 2, "folder.qvr: no main.lua"},
      {"--headless --ticks 5 plain.qvr", 2, "Invalid ROM (corrupted file?)"},
      {"--headless --ticks 5 noise.qvr", 2, "Invalid ROM (corrupted file?)"},
      {"--headless --ticks 5 nomain.qvr", 2, "Entry not found"},
      {"--headless --ticks 5 broken.qvr", 2, "qvplay: script error: main.lua:2: the game broke"},
      {"--headless --ticks 5 --input 'bad keys.txt' plain.qvr", 1, "bad keys.txt:2: \"fire\""},
      {"--headless --ticks 5 --input keys.fifo plain.qvr", 1, "cannot read keys.fifo: it is not a regular file"},
      {"--headless --ticks 5 --input 'huge keys.txt' plain.qvr", 1, "huge keys.txt: it is larger than 64 MiB"},
      {"--headless --ticks 5 --input absent.txt plain.qvr", 1, "cannot read absent.txt: No such file"},
      {"--headless plain.qvr", 1, "--headless needs --ticks N"},
      {"--headless --ticks 5 --shot 6:x.png plain.qvr", 1, "--shot 6 is after the last tick"},
      {"--ticks 5 plain.qvr", 1, "belong to --headless runs"},
      {"--bogus", 1, "unknown option --bogus"},
      {"--headless --ticks 5 --lcd bright plain.qvr", 1, "--lcd: the look is LEVEL[,contrast=N][,unlit=game|on|off]"},
      {"--headless --ticks 5 --lcd soft,contrast=300 plain.qvr", 1, "--lcd: contrast is 50 to 200"},
      {"--root nowhere", 1, "cannot work in nowhere"},
      // Without its font the menu says so and takes the built-in one; without
      // its pictures it cannot be shown.
      {"--root bare", 1, "no tahoma.ttf"},
      {"--root bare", 1, "img/menu.png"},
      {"--root fonted", 1, "img/menu.png"},
  };
  for (const auto& c : cases) {
    run_t run = qvplay(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.arguments << "\n" << run.out;
  }
}

// --strict: the first script error, at start or in a tick, ends the run with
// status 3 once it is printed, the values saved; without it the game goes on.
TEST_F(ShellHeadless, StrictRunsEndAtTheFirstScriptError) {
  write_file(path("broken.qvr"), game_rom("local x = 1\nerror('the game broke')\n"));
  write_file(path("late.qvr"), game_rom("local n = 0\n"
                                        "return function()\n"
                                        "  n = n + 1\n"
                                        "  system.savevalue('ticks', n)\n"
                                        "  if n >= 3 then error('tick ' .. n) end\n"
                                        "end\n"));
  run_t run = qvplay("--headless --strict --ticks 5 broken.qvr");
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("main.lua:2: the game broke"), std::string::npos) << run.out;
  run = qvplay("--headless --ticks 10 late.qvr");
  EXPECT_EQ(run.status, 0) << run.out;
  run = qvplay("--headless --strict --ticks 10 late.qvr");
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("qvplay: script error: main.lua:5: tick 3"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("tick 4"), std::string::npos) << run.out;
  const bytes_t values = read_file(path("high/late.sco"));
  ASSERT_EQ(values.size(), 777u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(values.data()) + 264), "3") << "values saved at tick 3";
}

TEST_F(ShellHeadless, HelpShowsTheKeys) {
  run_t run = qvplay("--help");
  EXPECT_EQ(run.status, 0);
  for (const char* text : {"--headless", "--root DIR", "Enter", "Escape", "F12"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

}  // namespace

// A game opened directly from a folder that is no run directory (a file
// manager's start) keeps its values in the user's data folder under its own
// name, never beside where it was started.
// A game opened from a file manager plays in the user's data folder (a
// window on SDL's dummy driver, ended as a desktop ends it); a headless run
// of it keeps to the folder it was started in.
TEST_F(ShellHeadless, AGameOpenedElsewhereKeepsItsValuesInTheUsersDataFolder) {
  fs::create_directories(path("elsewhere"));
  write_file(path("Downloaded Game.qvr"), game_rom("return function() system.savevalue('seen', 'yes') end\n"));
  const std::string data = path("data");
  run_t run = run_command("cd '" + path("elsewhere") + "' && env -u HOME XDG_DATA_HOME='" + data +
                          "' SDL_VIDEODRIVER=dummy timeout -s TERM 2 " + QVPLAY_PATH + " '../Downloaded Game.qvr' 2>&1");
  EXPECT_TRUE(fs::is_empty(path("elsewhere"))) << run.out;
  const bytes_t values = read_file(path("data/qvplay/high/Downloaded Game.sco"));
  ASSERT_EQ(values.size(), 777u) << run.out;
  EXPECT_NE(std::string(values.begin(), values.end()).find("yes"), std::string::npos);

  run = run_command("cd '" + path("elsewhere") + "' && env -u HOME XDG_DATA_HOME='" + data + "' " + QVPLAY_PATH +
                    " --headless --ticks 3 '../Downloaded Game.qvr' 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(path("elsewhere/high/Downloaded Game.sco")).size(), 777u) << run.out;
}

// Without a display a window cannot open: one line says so, never SDL's
// picture of the screen in the terminal.
TEST_F(ShellHeadless, WithoutADisplayOneLineSaysSo) {
  write_file(path("game.qvr"), game_rom("return function() end\n"));
  run_t run = run_command("cd '" + directory.string() + "' && env -u DISPLAY -u SDL_VIDEODRIVER " + QVPLAY_PATH +
                          " --root . game.qvr 2>&1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "qvplay: no display (DISPLAY is not set); --headless plays without one\n");
}

// A display that does not answer: the window system is tried once more, then
// SDL's own reason is said (not a stale error from the font or elsewhere).
TEST_F(ShellHeadless, AWindowThatCannotOpenSaysWhyAfterOneRetry) {
  write_file(path("game.qvr"), game_rom("return function() end\n"));
  // A display number no X server on this machine holds (a probe or another
  // test may run one on a low number).
  int display = 900;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
         fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
    ++display;
  run_t run = run_command("cd '" + directory.string() + "' && env -u SDL_VIDEODRIVER DISPLAY=:" +
                          std::to_string(display) + " " + QVPLAY_PATH +
                          " --root . game.qvr 2>&1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "qvplay: starting SDL failed (No available video device): trying again\n"
            "qvplay: cannot open a window: No available video device\n");
}

// SDL and the menu's libraries are the window's: a headless run maps none of
// them (nor the player's modules, nor the sound converter's libraries), a
// game in a window SDL and its fonts without the menu's pictures and music,
// which the menu maps.
TEST_F(ShellHeadless, OnlyAWindowMapsSdlAndOnlyTheMenuItsPicturesAndMusic) {
  write_file(path("game.qvr"), game_rom("local said = false\n"
                                         "return function() if not said then said = true print('ready') end end\n"));
  // The maps of the running player once `ready` (a line it printed, or a file
  // it mapped) shows, then its end.
  auto mapped = [&](const std::string& command, const std::string& ready) {
    std::ofstream(path("maps.sh")) << command << " >started.txt 2>&1 &\n"
                                   << "pid=$!\n"
                                   << "for try in $(seq 400); do\n"
                                   << "  grep -q '" << ready << "' started.txt /proc/$pid/maps && break; sleep 0.05\n"
                                   << "done\n"
                                   << "cat /proc/$pid/maps\n"
                                   << "kill $pid; wait $pid\n";
    return run_command("cd '" + directory.string() + "' && bash maps.sh").out;
  };
  const std::string player = std::string(QVPLAY_PATH) + " --root . ";
  const std::string window = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + player;
  const std::string headless = mapped(player + "--headless --ticks 100000000 game.qvr", "ready");
  ASSERT_NE(headless.find("liblua5.3"), std::string::npos) << headless;
  for (const char* library : {"libSDL", "libsndfile", "qvplay_window.so", "qvplay_menu.so", "qvplay_sound.so"})
    EXPECT_EQ(headless.find(library), std::string::npos) << library;

  const std::string game = mapped(window + "game.qvr", "ready");
  for (const char* library : {"libSDL-1.2", "libSDL_ttf", "qvplay_window.so"})
    EXPECT_NE(game.find(library), std::string::npos) << library << " in " << game;
  for (const char* library : {"libSDL_mixer", "libSDL_image", "qvplay_menu.so"})
    EXPECT_EQ(game.find(library), std::string::npos) << library;

  // The menu of a run directory.
  for (const char* item : {"img", "snd", "tahoma.ttf"})
    fs::copy(fs::path(QVPLAY_RUN_DIR) / item, directory / item, fs::copy_options::recursive);
  fs::create_directories(path("roms"));
  fs::copy_file(path("game.qvr"), path("roms/game.qvr"));
  const std::string menu = mapped(window, "qvplay_menu.so");
  for (const char* library : {"libSDL_mixer", "libSDL_image", "qvplay_menu.so"})
    EXPECT_NE(menu.find(library), std::string::npos) << library << " in " << menu;
}

// A window's module that cannot be loaded is said in one line.
TEST_F(ShellHeadless, AWindowsModuleThatCannotLoadIsSaidInOneLine) {
  write_file(path("game.qvr"), game_rom("return function() end\n"));
  fs::create_directories(path("bin"));
  fs::copy_file(QVPLAY_PATH, path("bin/qvplay"));
  const std::string module = path("lib/qvplay/qvplay_window.so");
  const std::string start = "cd '" + directory.string() + "' && SDL_VIDEODRIVER=dummy bin/qvplay --root . game.qvr";
  run_t run = run_command(start);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "qvplay: cannot open a window: cannot load " + module + ": there is no such file\n");
  fs::create_directories(path("lib/qvplay"));
  write_file(module, {});
  run = run_command(start);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("qvplay: cannot open a window: cannot load " + module + ": ", 0), 0u) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

// ---- Runs that repeat: the calendar of a headless run is the game's clock.

namespace {

// A game of chance: randomize seeds from the calendar; the dots' places,
// the beeps and a value come from the random numbers, and the values keep
// what the calendar said.
const char* const RANDOM_GAME = R"(
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
system.randomize()
local dots = {}
for i = 1, 6 do
  local d = system.newimage()
  d.picture.data = system.loadbin('dot.rle')
  dots[i] = d
end
beep = system.newsound()
beep.data = system.loadbin('beep.raw')
local frame = system.init(background, {}, function() end, function() end, {}, nil)
local ticks = 0
return function()
  ticks = ticks + 1
  for _, d in ipairs(dots) do d.left, d.top = system.random(470), system.random(260) end
  if system.random(20) == 0 then system.playsound(beep) end
  if ticks % 60 == 1 then
    local now = system.now()
    print('tick ' .. ticks .. ': ' .. now .. ' ' .. table.concat({system.splittime(now)}, ','))
  end
  system.savevalue('last', system.random(1000000))
  return frame()
end
)";

}  // namespace

TEST_F(ShellHeadless, AGameThatCallsRandomizeRepeatsHeadless) {
  write_file(path("random.qvr"), game_rom(RANDOM_GAME));
  const std::string arguments = " --shot 30:a.png --shot 90:b.png --wav sound.wav random.qvr";
  std::map<std::string, bytes_t> runs[3];
  std::string said[3];
  for (int run = 0; run < 3; ++run) {
    if (run > 0) sleep(1);  // the real clock has moved on
    fs::remove_all(path("high"));
    // The third run asks for the real time: a game of another second.
    run_t played = qvplay(std::string("--headless --ticks 130") + (run == 2 ? " --calendar now" : "") + arguments);
    ASSERT_EQ(played.status, 0) << played.out;
    said[run] = played.out;
    for (const char* name : {"a.png", "b.png", "sound.wav", "high/random.sco"}) runs[run][name] = read_file(path(name));
  }
  for (const auto& [name, bytes] : runs[0]) EXPECT_TRUE(runs[1][name] == bytes) << name << " differs between runs";
  EXPECT_EQ(said[0], said[1]);
  // It starts at 2000-01-01 00:00:00 UTC and goes on a second every 60 ticks.
  EXPECT_NE(said[0].find("tick 1: 946684800 0,0,0,0,1,1,2000\n"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("tick 121: 946684802 0,0,2,0,1,1,2000\n"), std::string::npos) << said[0];
  EXPECT_FALSE(runs[2]["a.png"] == runs[0]["a.png"]) << "--calendar now seeds from the real time";
  EXPECT_EQ(said[2].find("946684800"), std::string::npos) << said[2];
}

TEST_F(ShellHeadless, TheCalendarOptionStartsTheGamesClockThere) {
  write_file(path("random.qvr"), game_rom(RANDOM_GAME));
  struct {
    const char* calendar;
    const char* first;
    const char* third;
  } const cases[] = {
      {"2024-05-01T12:00:00", "tick 1: 1714564800 12,0,0,0,1,5,2024\n", "tick 121: 1714564802 12,0,2,0,1,5,2024\n"},
      // A zone: the same wall clock's time, earlier by two hours in UTC.
      {"2024-05-01T12:00:00+02:00", "tick 1: 1714557600 12,0,0,0,1,5,2024\n",
       "tick 121: 1714557602 12,0,2,0,1,5,2024\n"},
      {"1999-12-31T23:59:59", "tick 1: 946684799 23,59,59,0,31,12,1999\n", "tick 121: 946684801 0,0,1,0,1,1,2000\n"},
  };
  for (const auto& c : cases) {
    // The machine's own zone plays no part.
    run_t run = run_command("cd '" + directory.string() + "' && TZ=Asia/Tokyo " + QVPLAY_PATH +
                            " --root . --headless --ticks 130 --calendar " + c.calendar + " random.qvr");
    ASSERT_EQ(run.status, 0) << c.calendar << "\n" << run.out;
    EXPECT_NE(run.out.find(c.first), std::string::npos) << c.calendar << "\n" << run.out;
    EXPECT_NE(run.out.find(c.third), std::string::npos) << c.calendar << "\n" << run.out;
  }
  for (const char* bad : {"2024-13-01", "tomorrow", "2024-05-01T12:00:00+25:00"}) {
    run_t run = qvplay(std::string("--headless --ticks 5 --calendar ") + bad + " random.qvr");
    EXPECT_EQ(run.status, 1) << bad;
    EXPECT_NE(run.out.find("--calendar"), std::string::npos) << bad << "\n" << run.out;
  }
  write_file(path("game.rec"), bytes_of("1 -\n"));
  run_t both = qvplay("--headless --ticks 5 --calendar now --replay game.rec random.qvr");
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.out.find("a record keeps the calendar it was made with"), std::string::npos) << both.out;
}

// A record keeps the calendar it was made with: replayed in another zone, a
// day later or by a run that would start elsewhere, it gives the same files.
TEST_F(ShellHeadless, ARecordMadeWithACalendarReplaysIdentically) {
  write_file(path("random.qvr"), game_rom(RANDOM_GAME));
  const std::string outputs = " --shot 60:a.png --shot 120:b.png --wav sound.wav random.qvr";
  for (const char* calendar : {"2024-05-01T12:00:00-05:30", "now"}) {
    SCOPED_TRACE(calendar);
    fs::remove_all(path("high"));
    fs::remove(path("game.rec"));
    run_t recorded = run_command("cd '" + directory.string() + "' && TZ=Europe/Paris " + QVPLAY_PATH +
                                 " --root . --headless --ticks 120 --calendar " + calendar + " --record game.rec" +
                                 outputs);
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    std::map<std::string, bytes_t> first;
    for (const char* name : {"a.png", "b.png", "sound.wav", "high/random.sco"}) first[name] = read_file(path(name));
    const std::string record = as_string(read_file(path("game.rec")));
    if (std::string(calendar) != "now") {
      EXPECT_NE(record.find("\n# clock 1714584600\n# zone -05:30\n"), std::string::npos) << record;
    } else {
      // The real time, kept as the game's clock from then, in the zone of
      // then (Paris: an hour east of UTC in winter, two in summer).
      EXPECT_TRUE(record.find("\n# zone +01:00\n") != std::string::npos ||
                  record.find("\n# zone +02:00\n") != std::string::npos)
          << record;
    }
    sleep(1);
    run_t replayed = run_command("cd '" + directory.string() + "' && TZ=America/New_York " + QVPLAY_PATH +
                                 " --root . --headless --save-values --replay game.rec" + outputs);
    ASSERT_EQ(replayed.status, 0) << replayed.out;
    EXPECT_EQ(replayed.out, recorded.out);
    for (const auto& [name, bytes] : first) EXPECT_TRUE(read_file(path(name)) == bytes) << name;
  }
  // A record of version 2 has no zone: it replays in the machine's local
  // time, as it did.
  write_file(path("old.rec"), bytes_of("# qvplay record 2\n# clock 1714564800\n1 -\n# end 2\n"));
  run_t old = run_command("cd '" + directory.string() + "' && TZ=Asia/Tokyo " + QVPLAY_PATH +
                          " --root . --headless --replay old.rec random.qvr");
  ASSERT_EQ(old.status, 0) << old.out;
  EXPECT_NE(old.out.find("tick 1: 1714564800 21,0,0,0,1,5,2024\n"), std::string::npos) << old.out;
}

// Errors at the author's line, as standard error says them: a table of
// scripts and the first line each prints.
TEST_F(ShellHeadless, ErrorsArePlacedAtTheAuthorsLine) {
  struct {
    const char* script;
    int status;
    const char* says;
  } const cases[] = {
      {"local forms = system.loadunit('forms')\nlocal reg = system.loadunit('registy')\n", 2,
       "qvplay: script error: main.lua:2: loadunit: unit registy.lua not found\n"},
      {"local function none() end\n\nreturn system.init(nil, {}, none, none, {}, nil)\n", 2,
       "qvplay: script error: main.lua:3: init: the background must be an image showing a picture, got nil\n"},
      {"local background = system.newimage()\n"
       "return system.init(background, {}, print, print, {}, nil)\n",
       2,
       "qvplay: script error: main.lua:2: init: the background must be an image showing a picture, got an image "
       "without a picture\n"},
      {"local n = 0\nreturn function()\n  n = n + 1\n  if n == 2 then system.setzoom({1, 2}) end\nend\n", 0,
       "qvplay: script error: main.lua:4: bad argument #1 to 'setzoom' (a zoom rectangle is four integers: x, y, "
       "width, height)\n"},
      // The watchdog names the loop's line, not the line that called it.
      {"local timer = system.newtimer()\ntimer.interval = 10\ntimer.enabled = true\n"
       "timer.ontimer = function()\n  while true do end\nend\nreturn function() timer:tick() end\n",
       2,
       "qvplay: stuck.qvr stopped responding. It ran for more than 5 seconds without returning (stopped at "
       "main.lua:5), so it was ended. Its saved values are kept.\n"},
  };
  for (const auto& c : cases) {
    write_file(path("stuck.qvr"), game_rom(c.script));
    run_t run = qvplay("--headless --ticks 5 stuck.qvr");
    EXPECT_EQ(run.status, c.status) << c.script << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.script << "\n" << run.out;
    // Standard error keeps the traceback, the player's frames too.
    if (c.status == 2 && std::string(c.says).find("script error") != std::string::npos) {
      EXPECT_NE(run.out.find("system.lua"), std::string::npos) << run.out;
    }
  }
}
