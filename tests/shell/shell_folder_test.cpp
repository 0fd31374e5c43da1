// Playing a game from its source folder: the ROM name it stands for, the
// change detector of --watch, headless runs of a folder, broken sources, and
// a watched run that restarts on a change and keeps its values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/png_rgba.h"
#include "formats/wav_convert.h"
#include "shell/source_folder.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

// The game: a green background made from a PNG, and a counter of its starts
// in the value store, printed at every start.
const char* const GAME = R"(
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
local starts = (system.loadvalue('starts') or 0) + 1
system.savevalue('starts', starts)
print('version 1 start ' .. starts)
return system.init(background, {}, function() end, function() end, {}, nil)
)";

bytes_t solid_png(int width, int height) {
  rle_picture_t picture{width, height, {}};
  for (int i = 0; i < width * height; ++i) picture.rgba.insert(picture.rgba.end(), {0, 255, 0, 255});
  return png_encode_rgba(picture);
}

class ShellFolder : public testing::Test {
 protected:
  fs::path directory = fs::temp_directory_path() / ("shell_folder_" + std::to_string(getpid()));
  fs::path game = directory / "mygame";

  void SetUp() override {
    // This program links the converter that the player takes from its sound module.
    source_folder_use_sound_reader(wav_convert);
    fs::remove_all(directory);
    fs::create_directories(game / "make");
    fs::create_directories(directory / "high");
    put("main.lua", GAME);
    write_file((game / "bg.png").string(), solid_png(480, 272));
  }
  void TearDown() override { fs::remove_all(directory); }

  void put(const std::string& name, const std::string& text) { write_file((game / name).string(), bytes_of(text)); }

  run_t qvplay(const std::string& arguments) {
    // The test's folder is the one the player works in, not the user's.
    return run_command("cd '" + directory.string() + "' && " + QVPLAY_PATH + " --root . " + arguments);
  }
};

TEST(SourceFolderName, IsTheFolderNameAsARomFile) {
  struct case_t {
    const char* folder;
    const char* name;
  } cases[] = {
      {"games/eggcatch/", "eggcatch.qvr"},
      {"games/eggcatch", "eggcatch.qvr"},
      {"/a/b/./c//", "c.qvr"},
      {"x", "x.qvr"},
  };
  for (const case_t& c : cases) EXPECT_EQ(source_folder_rom_name(c.folder), c.name) << c.folder;
}

TEST_F(ShellFolder, WatchNoticesChangesToPackedFilesOnly) {
  source_watch_t watch;
  watch.start(game, 0);
  EXPECT_FALSE(watch.changed(1000)) << "nothing changed";
  put("main.lua", std::string(GAME) + "-- edited\n");
  EXPECT_FALSE(watch.changed(1500)) << "looked less than a second ago";
  EXPECT_TRUE(watch.changed(2000));
  EXPECT_FALSE(watch.changed(3000)) << "the change is told once";

  struct case_t {
    const char* what;
    std::function<void()> change;
    bool noticed;
  } cases[] = {
      {"a new unit", [&] { put("unit.lua", "return 1\n"); }, true},
      {"a removed unit", [&] { fs::remove(game / "unit.lua"); }, true},
      {"the same size, a new time",
       [&] { fs::last_write_time(game / "bg.png", fs::last_write_time(game / "bg.png") - std::chrono::hours(1)); },
       true},
      {"a file in a new folder",
       [&] {
         fs::create_directories(game / "sub");
         put("sub/a.txt", "a");
       },
       true},
      {"a generator script", [&] { put("make/draw.py", "print(1)\n"); }, false},
      {"a dot-file", [&] { put(".main.lua.swp", "x"); }, false},
      {"an empty folder", [&] { fs::create_directories(game / "empty"); }, false},
  };
  uint32_t now = 3000;
  for (const case_t& c : cases) {
    c.change();
    now += 1000;
    EXPECT_EQ(watch.changed(now), c.noticed) << c.what;
  }
}

TEST_F(ShellFolder, BrokenSourcesAreShownByFileAndLine) {
  qvrom_t rom{};
  std::string problem;
  write_file((game / "bad.png").string(), bytes_of("not a picture"));
  put("hole.wav", "RIFF");
  // Neither read: a file of 8 GiB that takes no room on the disk, and a link out of the folder.
  write_file((game / "big.bin").string(), {});
  fs::resize_file(game / "big.bin", uint64_t(8) << 30);
  write_file((directory / "secret.txt").string(), bytes_of("secret"));
  fs::create_symlink(directory / "secret.txt", game / "host.txt");
  std::vector<uint8_t> image;
  EXPECT_EQ(source_folder_open(&rom, game, image, problem), QVROM_INVALID);
  EXPECT_EQ(problem, "mygame/bad.png: not a PNG file\n"
                     "mygame/big.bin: 8589934592 bytes (8192 MiB), more than a ROM holds (64 MiB): not read\n"
                     "mygame/hole.wav: not a WAV file (no RIFF WAVE header)\n"
                     "mygame/host.txt: a link to " + (directory / "secret.txt").string() +
                         ", outside the game's folder: not packed; copy the file in instead");

  run_t run = qvplay("--headless --ticks 3 mygame/");
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("mygame/bad.png: not a PNG file"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("mygame/big.bin: 8589934592 bytes"), std::string::npos) << run.out;

  for (const char* name : {"bad.png", "hole.wav", "big.bin", "host.txt"}) fs::remove(game / name);
  put("main.lua", "local a = 1\n\nlocal = 2\n");
  run = qvplay("--headless --ticks 3 mygame");
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("script error: main.lua:3:"), std::string::npos) << run.out;
}

TEST_F(ShellFolder, HeadlessRunOfAFolder) {
  // A sound not in the ROM's format is converted, as qvr pack converts it:
  // here 8-bit stereo at 22050 Hz, four frames.
  std::string wav = "RIFF";
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
  auto put16 = [&](uint16_t v) { wav += static_cast<char>(v), wav += static_cast<char>(v >> 8); };
  put32(36 + 8);
  wav += "WAVEfmt ";
  put32(16), put16(1), put16(2), put32(22050), put32(44100), put16(2), put16(8);
  wav += "data";
  put32(8);
  wav += std::string("\x80\x80\xff\x00\x80\x80\x00\xff", 8);
  put("stereo.wav", wav);
  run_t run = qvplay("--headless --ticks 5 --shot 5:shot.png mygame/");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "version 1 start 1\n");
  EXPECT_TRUE(fs::exists(directory / "high" / "mygame.sco"));
  rle_picture_t shot;
  std::string problem;
  ASSERT_TRUE(png_decode_rgba(read_file((directory / "shot.png").string()), shot, problem)) << problem;
  ASSERT_EQ(shot.width, 480);
  EXPECT_EQ((bytes_t(shot.rgba.begin(), shot.rgba.begin() + 4)), (bytes_t{0, 255, 0, 255}));
  EXPECT_EQ(qvplay("--headless --ticks 5 mygame/").out, "version 1 start 2\n") << "the values were kept";

  run_t watch_a_file = qvplay("--watch mygame/main.lua");
  EXPECT_EQ(watch_a_file.status, 1);
  EXPECT_NE(watch_a_file.out.find("--watch needs a game folder"), std::string::npos) << watch_a_file.out;
}

// A headless --watch run that goes on until the test ends it; its standard
// output comes through a pipe.
struct watched_run_t {
  pid_t pid = -1;
  int output = -1;
  std::string seen;

  watched_run_t(const fs::path& directory, const std::string& folder) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      if (chdir(directory.c_str()) != 0) _exit(127);
      dup2(fds[1], 1);
      int errors = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errors, 2);
      close(fds[0]);
      execl(QVPLAY_PATH, QVPLAY_PATH, "--root", ".", "--headless", "--watch", "--ticks", "1000000000", folder.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    output = fds[0];
  }
  ~watched_run_t() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (output >= 0) close(output);
  }

  // Reads until `text` has been written, for at most 30 seconds.
  bool wait_for(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{output, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      ssize_t got = read(output, buffer, sizeof buffer);
      if (got <= 0) return false;
      seen.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
};

TEST_F(ShellFolder, WatchRestartsOnAChangeKeepingTheValues) {
  watched_run_t run(directory, "mygame");
  ASSERT_TRUE(run.wait_for("version 1 start 1\n")) << run.seen;
  // Broken sources show their error and wait for the next change...
  put("main.lua", "x = = 1\n");
  auto errors = [&] {
    bytes_t bytes = read_file((directory / "stderr.txt").string());
    return std::string(bytes.begin(), bytes.end());
  };
  for (int attempt = 0; attempt < 3000 && errors().find("script error: main.lua:1:") == std::string::npos; ++attempt)
    usleep(10000);
  ASSERT_NE(errors().find("script error: main.lua:1:"), std::string::npos) << errors();
  EXPECT_NE(errors().find("changed; starting the game again"), std::string::npos) << errors();
  // ...which brings the game back with the values its first start saved.
  std::string version_2 = GAME;
  version_2.replace(version_2.find("version 1"), 9, "version 2");
  put("main.lua", version_2);
  EXPECT_TRUE(run.wait_for("version 2 start 2\n")) << run.seen;
}

}  // namespace
