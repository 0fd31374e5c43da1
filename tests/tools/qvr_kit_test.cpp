// The author's kit in qvr: what check warns of in a game folder, the menu
// pictures that qvr pictures draws, qvr install putting a game where the menu
// finds it, and qvr new naming a game by its title.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/home.h"
#include "formats/png_rgba.h"
#include "shell/menu.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

run_t run_qvr(const std::string& arguments) { return run_command(std::string(QVR_PATH) + " " + arguments); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// An opaque PNG of that size.
bytes_t png_of_size(int width, int height) {
  return png_encode_rgba(rle_picture_t{width, height, bytes_t(static_cast<size_t>(width) * height * 4, 200)});
}

// A WAV file of one silent sample in the ROM's format: 44100 Hz, 16-bit, mono.
bytes_t silent_wav() {
  bytes_t wav;
  auto text = [&](const char* four) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(four[i]));
  };
  auto le = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  text("RIFF"), le(38, 4), text("WAVE");
  text("fmt "), le(16, 4), le(1, 2), le(1, 2), le(44100, 4), le(88200, 4), le(2, 2), le(16, 2);
  text("data"), le(2, 4), le(0, 2);
  return wav;
}

// The size a JPEG file's frame header gives, or 0 × 0.
std::pair<int, int> jpeg_size(const bytes_t& jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {0, 0};
  for (size_t at = 2; at + 9 < jpeg.size();) {
    if (jpeg[at] != 0xFF) return {0, 0};
    const uint8_t marker = jpeg[at + 1];
    if (marker >= 0xC0 && marker <= 0xC2) return {jpeg[at + 7] << 8 | jpeg[at + 8], jpeg[at + 5] << 8 | jpeg[at + 6]};
    at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  }
  return {0, 0};
}

std::pair<int, int> png_size(const bytes_t& png) {
  rle_picture_t picture;
  std::string problem;
  return png_decode_rgba(png, picture, problem) ? std::pair{picture.width, picture.height} : std::pair{0, 0};
}

class QvrKit : public testing::Test {
 protected:
  fs::path directory;

  void SetUp() override {
    char pattern[] = "/tmp/qvr-kit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override { fs::remove_all(directory); }

  // A game made by qvr new and packed as "TITLE.qvr" in `folder`.
  fs::path packed_game(const std::string& title, const fs::path& folder) {
    const fs::path source = directory / ("source of " + title);
    EXPECT_EQ(run_qvr("new " + quoted(source) + " --title " + quoted(fs::path(title))).status, 0);
    fs::create_directories(folder);
    const fs::path rom = folder / (title + ".qvr");
    EXPECT_EQ(run_qvr("pack " + quoted(source) + " " + quoted(rom)).status, 0);
    return rom;
  }
};

TEST_F(QvrKit, CheckWarnsOfNamesAndFilesThatDisagree) {
  const std::string opens = "The folder packs into a ROM that opens, with ";
  struct {
    const char* what;
    std::map<std::string, bytes_t> files;  // besides main.lua
    std::string main;
    std::vector<std::string> lines;  // "Ok" when none
  } const cases[] = {
      {"the guide's helper, given a misspelt name",
       {{"man.png", png_of_size(4, 4)}, {"door.png", png_of_size(4, 4)}},
       "local function sprite(name, x, y)\n  return system.loadbin(name .. \".rle\"), x, y\nend\n"
       "sprite(\"man\", 0, 0)\nsprite(\"dorp\", 0, 0)\n",
       {opens + "2 warnings:", "warning: main.lua:5: \"dorp.rle\" is not in the ROM",
        "warning: door.png: no script names it (\"door.rle\", or \"door\")"}},
      {"literals joined with ..", {{"door.png", png_of_size(4, 4)}},
       "local a = system.loadbin(\"do\" .. \"or.rle\")\nlocal b = system.loadbin(\"do\" .. 'rp' .. \".rle\")\n",
       {opens + "1 warning:", "warning: main.lua:2: \"dorp.rle\" is not in the ROM"}},
      {"a name built as the game runs names the files it matches",
       {{"digit0.png", png_of_size(4, 4)}, {"digit1.png", png_of_size(4, 4)}, {"digit2.png", png_of_size(4, 4)}},
       "for d = 0, 2 do system.loadbin(\"digit\" .. d .. \".rle\") end\n", {}},
      {"a name built as the game runs, misspelt",
       {{"digit0.png", png_of_size(4, 4)}, {"digit1.png", png_of_size(4, 4)}, {"digit2.png", png_of_size(4, 4)}},
       "for d = 0, 2 do system.loadbin(\"digt\" .. d .. \".rle\") end\n",
       {opens + "2 warnings:", "warning: main.lua:1: \"digt*.rle\" (built as the game runs) matches nothing in the ROM",
        "warning: digit0.png to digit2.png (3 files): no script names them"}},
      {"a sound no script names, and warnings silenced",
       {{"beep.wav", silent_wav()}, {"door.png", png_of_size(4, 4)}},
       "-- qvr: ignore door.png\nlocal gone = system.loadbin('gone.rle') -- qvr: ignore gone.rle\n",
       {opens + "1 warning:", "warning: beep.wav: no script names it (\"beep.snd\", or \"beep\")"}},
      {"pictures no background shows whole",
       {{"background.png", png_of_size(480, 272)}, {"huge.png", png_of_size(1000, 600)}, {"banner.png", png_of_size(600, 10)}},
       "local pictures = {'background', 'huge', 'banner'}\n",
       {opens + "2 warnings:",
        "warning: banner.png: 600 x 10 pixels, wider than the largest background it can be shown on "
        "(480 x 272 pixels, of background.png)",
        "warning: huge.png: 1000 x 600 pixels, larger than any background shows (at most 4 x 480 x 272 pixels)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path game = directory / "game";
    fs::remove_all(game);
    fs::create_directories(game);
    write_file((game / "main.lua").string(), bytes_of(c.main));
    for (const auto& [name, bytes] : c.files) write_file((game / name).string(), bytes);
    const run_t check = run_qvr("check " + quoted(game));
    std::string expected = c.lines.empty() ? "Ok\n" : "";
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(check.out, expected);
    EXPECT_EQ(check.status, 0);  // warnings alone
  }
}

// The two pictures, named for the ROM with or without ".qvr", in the sizes
// and formats the menu shows; drawn from a ROM they are those of the
// player's own screenshot five seconds in.
TEST_F(QvrKit, PicturesAreDrawnForTheMenuFromAScreenshotOrTheGame) {
  const fs::path rom = packed_game("Pancake Flip", directory);
  const run_t shot = run_command("cd " + quoted(directory) + " && " + QVPLAY_PATH +
                                 " --headless --ticks 300 --shot 300:shot.png 'Pancake Flip.qvr'");
  ASSERT_EQ(shot.status, 0) << shot.out;
  std::vector<bytes_t> made;
  for (const std::string from : {"shot.png", "Pancake Flip.qvr"})
    for (const std::string name : {"Pancake Flip", "Pancake Flip.qvr"}) {
      SCOPED_TRACE(from + " as " + name);
      const fs::path out = directory / "out";
      fs::remove_all(out);
      const run_t run = run_qvr("pictures " + quoted(directory / from) + " " + quoted(fs::path(name)) + " " + quoted(out));
      ASSERT_EQ(run.status, 0) << run.out;
      const bytes_t large = read_file((out / "Pancake Flip.jpg").string());
      const bytes_t small = read_file((out / "Pancake Flip_mini.png").string());
      EXPECT_EQ(jpeg_size(large), (std::pair{480, 212}));
      EXPECT_EQ(png_size(small), (std::pair{128, 96}));
      made.push_back(large);
      made.push_back(small);
    }
  for (size_t i = 2; i < made.size(); ++i) EXPECT_EQ(made[i], made[i % 2]) << i;

  const run_t other = run_qvr("pictures " + quoted(directory / "shot.png") + " 'Pancake Flip' " +
                              quoted(directory / "other") + " --colour 2f40c8 --label 'Flip!'");
  EXPECT_EQ(other.status, 0) << other.out;
  EXPECT_NE(read_file((directory / "other" / "Pancake Flip.jpg").string()), made[0]);
  EXPECT_EQ(read_file((directory / "other" / "Pancake Flip_mini.png").string()), made[1]);
  EXPECT_EQ(run_qvr("pictures " + quoted(directory / "shot.png") + " x " + quoted(directory) + " --colour red").status, 1);
}

// qvr install into a run directory of the author's and, by default, into the
// user's data folder, made as the player makes it: the menu lists the game
// with its pictures. Another game of the same name is kept unless forced.
TEST_F(QvrKit, InstallPutsTheGameWhereTheMenuFindsIt) {
  const fs::path rom = packed_game("My Game", directory / "out");
  const fs::path root = directory / "root";
  fs::create_directories(root);
  const run_t install = run_qvr("install " + quoted(rom) + " " + quoted(root));
  ASSERT_EQ(install.status, 0) << install.out;
  EXPECT_EQ(install.out.rfind("Installed My Game.qvr for the menu in " + root.string() + ":\n" +
                                  (root / "roms" / "My Game.qvr").string() + "\n", 0), 0u) << install.out;
  auto expect_listed = [](const fs::path& run_directory, const std::string& name) {
    const std::vector<std::string> names = menu_list_names((run_directory / "roms").string());
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    EXPECT_EQ(jpeg_size(read_file((run_directory / home_large_picture_path(name)).string())), (std::pair{480, 212}));
    EXPECT_EQ(png_size(read_file((run_directory / home_small_picture_path(name)).string())), (std::pair{128, 96}));
  };
  expect_listed(root, "My Game.qvr");
  EXPECT_EQ(read_file((root / "roms" / "My Game.qvr").string()), read_file(rom.string()));

  // Another game under the same name (its source changed): refused, then
  // forced, with the large picture found beside it.
  const fs::path source = directory / "source of My Game", other = directory / "other" / "My Game.qvr";
  bytes_t script = read_file((source / "main.lua").string());
  script.push_back('\n');
  write_file((source / "main.lua").string(), script);
  fs::create_directories(other.parent_path());
  ASSERT_EQ(run_qvr("pack " + quoted(source) + " " + quoted(other)).status, 0);
  const bytes_t beside = bytes_of("\xFF\xD8\xFF a picture of the author's");
  write_file((other.parent_path() / "My Game.jpg").string(), beside);
  const run_t refused = run_qvr("install " + quoted(other) + " " + quoted(root));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find((root / "roms" / "My Game.qvr").string() +
                             " already holds another game of that name: not installed (--force puts this one in its place)"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(read_file((root / "roms" / "My Game.qvr").string()), read_file(rom.string()));
  ASSERT_EQ(run_qvr("install " + quoted(other) + " " + quoted(root) + " --force").status, 0);
  EXPECT_EQ(read_file((root / "roms" / "My Game.qvr").string()), read_file(other.string()));
  EXPECT_EQ(read_file((root / "img" / "My Game.jpg").string()), beside);

  // By default: the user's data folder, made with the menu's files and the
  // bundled games, as the player's first start makes it.
  const fs::path data = directory / "xdg" / "qvplay";
  const run_t home = run_command("env -u HOME XDG_DATA_HOME=" + quoted(directory / "xdg") + " " + QVR_PATH +
                                 " install " + quoted(rom));
  ASSERT_EQ(home.status, 0) << home.out;
  expect_listed(data, "My Game.qvr");
  EXPECT_TRUE(fs::exists(data / "img" / "menu.png"));
  EXPECT_TRUE(fs::exists(data / "roms" / "Egg Catch.qvr"));
}

// qvr new --title names the game's script and its menu pictures for the ROM
// TITLE.qvr; a title that cannot name files makes nothing. The game's score
// sits inside the screen's border.
TEST_F(QvrKit, NewNamesTheGameByItsTitle) {
  const fs::path folder = directory / "pancake";
  ASSERT_EQ(run_qvr("new " + quoted(folder) + " --title 'Pancake Flip (v2)'").status, 0);
  EXPECT_TRUE(fs::exists(folder / "menu" / "Pancake Flip (v2).jpg"));
  EXPECT_TRUE(fs::exists(folder / "menu" / "Pancake Flip (v2)_mini.png"));
  const bytes_t script = read_file((folder / "main.lua").string());
  EXPECT_EQ(std::string(script.begin(), script.begin() + 22), "-- Pancake Flip (v2): ");
  const run_t refused = run_qvr("new " + quoted(directory / "bad") + " --title 'a/b'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(fs::exists(directory / "bad"));

  // The screen at its start: the frame (8 pixels at the right) holds no ink
  // of the score, whose third digit's right side (columns 465 to 467) shows.
  ASSERT_EQ(run_qvr("pack " + quoted(folder) + " " + quoted(directory / "pancake.qvr")).status, 0);
  ASSERT_EQ(run_command("cd " + quoted(directory) + " && " + QVPLAY_PATH +
                        " --headless --ticks 2 --shot 2:start.png pancake.qvr").status, 0);
  rle_picture_t screen;
  std::string problem;
  ASSERT_TRUE(png_decode_rgba(read_file((directory / "start.png").string()), screen, problem)) << problem;
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &screen.rgba[(static_cast<size_t>(y) * screen.width + x) * 4];
    return std::array<uint8_t, 3>{p[0], p[1], p[2]};
  };
  std::string inked;
  for (int y = 0; y < 48; ++y)
    for (int x = 472; x < 480; ++x)
      if (pixel(x, y) != pixel(479, 0)) inked += " " + std::to_string(x) + "," + std::to_string(y);
  EXPECT_EQ(inked, "") << "the score's ink on the frame";
  for (int y = 16; y < 24; ++y) EXPECT_NE(pixel(466, y), pixel(466, 60)) << y;
}

}  // namespace
