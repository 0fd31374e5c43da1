// The settings file: what it reads, what it refuses (and reports), and what
// it writes back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/settings.h"
#include "tests/support/full_disk.h"
#include "tests/support/tar_builder.h"

namespace {

// Wraps settings_save and discards its problem text, so the tests below only see whether the save
// succeeded.
bool save_settings(const std::string& path, const settings_t& settings) {
  std::string problem;
  return settings_save(path, settings, problem);
}

// Passed to settings_parse as the test of which key names exist: only these three are accepted, so
// "hyper" on the key.start line is refused.
bool known(const std::string& name) { return name == "x" || name == "space" || name == "right shift"; }

TEST(Settings, ReadsEverySettingAndReportsEachBadLine) {
  std::vector<std::string> problems;
  settings_t read = settings_parse("# mine\n"
                                   "volume = 70\n"
                                   "mute=yes   # quiet\n"
                                   "scale = 3\n"
                                   "fullscreen = no\n"
                                   "scaling = smooth\n"
                                   "key.cross = x\n"
                                   "key.select = right shift, space\n"
                                   "lcd = strong\n"
                                   "lcd.contrast = 120\n"
                                   "lcd.unlit = on\n"
                                   "volume = 75\n"         // 5: not a step of 10
                                   "scale = 9\n"           // 6
                                   "mute = maybe\n"        // 7
                                   "key.jump = x\n"        // 8: no such button
                                   "key.l+r = x\n"         // 9: one button only
                                   "key.start = hyper\n"   // 10: no such key
                                   "colour = blue\n"       // 11
                                   "just words\n"          // 12
                                   "scaling = blurry\n"    // 13
                                   "lcd = blurry\n"        // 14
                                   "lcd.contrast = 20\n"   // 15
                                   "lcd.unlit = maybe\n",  // 16
                                   "settings.txt", problems, known);
  EXPECT_EQ(read.volume, 70);
  EXPECT_TRUE(read.mute);
  EXPECT_EQ(read.scale, 3);
  // fullscreen and smooth are held as numbers: "no" reads as 0 and "smooth" as 1.
  EXPECT_EQ(read.fullscreen, 0);
  EXPECT_EQ(read.smooth, 1);
  EXPECT_EQ(read.lcd.level, lcd_level_t::strong);
  EXPECT_EQ(read.lcd.contrast, 120);
  EXPECT_EQ(read.lcd.unlit, lcd_unlit_t::on);
  // Only key.cross and key.select bind; key.jump, key.l+r and key.start = hyper add nothing.
  // key.select keeps its keys in the order written.
  ASSERT_EQ(read.keys.size(), 2u);
  EXPECT_EQ(read.keys[0].button, "cross");
  EXPECT_EQ(read.keys[1].keys, (std::vector<std::string>{"right shift", "space"}));
  std::vector<std::string> lines;
  // "settings.txt:" is 13 bytes, so the search from index 13 finds the colon after the line
  // number, trimming "settings.txt:12: ..." to "settings.txt:12".
  for (const std::string& problem : problems) lines.push_back(problem.substr(0, problem.find(':', 13)));
  EXPECT_EQ(lines, (std::vector<std::string>{"settings.txt:12", "settings.txt:13", "settings.txt:14",
                                             "settings.txt:15", "settings.txt:16", "settings.txt:17",
                                             "settings.txt:18", "settings.txt:19", "settings.txt:20",
                                             "settings.txt:21", "settings.txt:22", "settings.txt:23"}));
  // key.start = hyper is the sixth refused line, hence index 5.
  EXPECT_NE(problems[5].find("no key called \"hyper\""), std::string::npos) << problems[5];
}

TEST(Settings, WrittenSettingsReadBackTheSameAndNoFileMeansDefaults) {
  // The process id keeps the name apart from other runs; no file exists there yet, so the load
  // below must fall back to the defaults.
  const std::string path = (std::filesystem::temp_directory_path() / ("qvplay_settings_" + std::to_string(getpid()))).string();
  std::vector<std::string> problems;
  settings_t none = settings_load(path, problems);
  EXPECT_EQ(none.volume, 100);
  EXPECT_FALSE(none.mute);
  EXPECT_EQ(none.scale, 0);
  // Both default to -1, which differs from the 0 and 1 that a file can set.
  EXPECT_EQ(none.fullscreen, -1);
  EXPECT_EQ(none.smooth, -1);

  settings_t chosen;
  chosen.volume = 30;
  chosen.mute = true;
  chosen.scale = 4;
  chosen.fullscreen = 1;
  chosen.smooth = 0;
  // The empty key list for start must come back empty, not be dropped or filled.
  chosen.keys = {{"up", {"w"}}, {"start", {}}};
  chosen.lcd = {lcd_level_t::soft, 80, lcd_unlit_t::off};
  ASSERT_TRUE(save_settings(path, chosen));
  settings_t back = settings_load(path, problems);
  EXPECT_TRUE(problems.empty()) << problems[0];
  // Comparing the formatted text compares every field at once.
  EXPECT_EQ(settings_format(back), settings_format(chosen));
  EXPECT_EQ(back.keys[0].keys, std::vector<std::string>{"w"});
  EXPECT_TRUE(back.keys[1].keys.empty());
  std::remove(path.c_str());
  // A save into a folder that does not exist fails and returns false.
  EXPECT_FALSE(save_settings("/nonexistent/dir/settings.txt", chosen));
}

// One key bound to two buttons would press only one of them: it is said.
TEST(Settings, AKeyBoundToTwoButtonsIsReported) {
  std::vector<std::string> problems;
  const settings_t read = settings_parse("key.cross = j\nkey.circle = x, J\nkey.start = k\nkey.start = k\n", "settings.txt", problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "settings.txt:2: the key \"J\" is bound to cross and to circle");
  // Every line, the duplicate included, adds its own entry.
  EXPECT_EQ(read.keys.size(), 4u);  // reported, yet bound as written
}

// Each test gets its own fresh folder under /tmp, removed afterwards, and a chosen setting of
// volume 30 with one key.
struct SettingsFile : testing::Test {
  std::filesystem::path directory;
  settings_t chosen;
  void SetUp() override {
    char pattern[] = "/tmp/qvplay-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    chosen.volume = 30;
    chosen.keys = {{"up", {"w"}}};
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Never written through a link planted at the old fixed temporary name or at
// the file's own name.
TEST_F(SettingsFile, PlantedLinksAreNeverFollowed) {
  // Both the temporary name and the target name are links to "victim", which must still hold
  // "precious" after the save.
  write_file((directory / "victim").string(), bytes_of("precious"));
  std::filesystem::create_symlink(directory / "victim", directory / "settings.txt.new");
  std::filesystem::create_symlink(directory / "victim", directory / "settings.txt");
  ASSERT_TRUE(save_settings((directory / "settings.txt").string(), chosen));
  EXPECT_EQ(read_file((directory / "victim").string()), bytes_of("precious"));
  // The save replaces the link with a regular file holding exactly the formatted settings.
  EXPECT_FALSE(std::filesystem::is_symlink(directory / "settings.txt"));
  EXPECT_EQ(read_file((directory / "settings.txt").string()), bytes_of(settings_format(chosen)));
}

// A full disk: the save fails, the previous settings stay whole and nothing
// is left beside them.
TEST_F(SettingsFile, AFullDiskKeepsThePreviousFile) {
  // A small disk of 64 KiB; it may not be mounted, which the loop checks.
  small_disk_t disk(directory / "disk", 64 * 1024);
  const std::filesystem::path limited = directory / "limited" / "settings.txt",
                              on_tmpfs = disk.folder / "settings.txt";
  std::filesystem::create_directory(limited.parent_path());
  struct {
    std::filesystem::path path;
    std::function<bool(const settings_t&)> save;
  } const cases[] = {
      {limited,
       [&](const settings_t& settings) {
         // The save runs in a child under a limit of 40; the child exits 0 only if the save
         // succeeded.
         return in_child_with_file_limit(40, [&] { return save_settings(limited.string(), settings) ? 0 : 1; }) == 0;
       }},
      {on_tmpfs,
       [&](const settings_t& settings) {
         disk.fill();
         return save_settings(on_tmpfs.string(), settings);
       }},
  };
  // louder differs from chosen, so a partial write would show in the bytes read back.
  settings_t louder = chosen;
  louder.volume = 100;
  louder.keys.push_back({"start", {"return", "space"}});
  for (const auto& c : cases) {
    if (c.path == on_tmpfs && !disk.mounted) continue;  // no tmpfs can be mounted here
    // The first save must succeed, so that there is a previous file to keep.
    ASSERT_TRUE(save_settings(c.path.string(), chosen));
    EXPECT_FALSE(c.save(louder)) << c.path;
    EXPECT_EQ(read_file(c.path.string()), bytes_of(settings_format(chosen))) << c.path;
    // Only settings.txt may remain; the disk's own "filler" file is set aside. Any temporary file
    // left by the failed save would show here.
    std::vector<std::string> left = names_in(c.path.parent_path());
    std::erase(left, "filler");
    EXPECT_EQ(left, std::vector<std::string>{"settings.txt"}) << c.path;
  }
}

// A change rewrites only the line it changes, or adds one: the comments,
// blank lines and lines the player cannot use stay byte for byte.
TEST_F(SettingsFile, AChangeKeepsEverythingElse) {
  // Mixed line ends, no final newline, and three lines the player cannot use: the 75, colour and
  // just words.
  const std::string mine = "# my settings\r\n"
                           "\n"
                           "volume = 75\n"          // not a step of 10: kept, unused
                           "mute = no   # shh\n"
                           "colour = blue\n"
                           "just words\n"
                           "key.cross = x\n"
                           "scale = 2\r\n"
                           "scale = 3";
  struct {
    const char* change;
    std::function<void(settings_t&)> make;
    std::string wanted;
  } const cases[] = {
      {"nothing", [](settings_t&) {}, mine},
      {"M", [](settings_t& s) { s.mute = true; },
       "# my settings\r\n\nvolume = 75\nmute = yes   # shh\ncolour = blue\njust words\nkey.cross = x\nscale = 2\r\nscale = 3"},
      {"minus", [](settings_t& s) { s.volume = 90; }, mine + "\nvolume = 90\n"},
      {"scale", [](settings_t& s) { s.scale = 4; },
       "# my settings\r\n\nvolume = 75\nmute = no   # shh\ncolour = blue\njust words\nkey.cross = x\nscale = 2\r\nscale = 4"},
      {"a key", [](settings_t& s) { s.keys.push_back({"start", {"return"}}); }, mine + "\nkey.start = return\n"},
      {"F4", [](settings_t& s) { s.lcd.level = lcd_level_t::soft; }, mine + "\nlcd = soft\n"},
  };
  const std::string path = (directory / "settings.txt").string();
  for (const auto& c : cases) {
    write_file(path, bytes_of(mine));
    std::vector<std::string> problems;
    settings_t changed = settings_load(path, problems);
    // Each load reports the same three lines: volume 75, colour and just words.
    EXPECT_EQ(problems.size(), 3u) << c.change;
    c.make(changed);
    ASSERT_TRUE(save_settings(path, changed)) << c.change;
    EXPECT_EQ(read_file(path), bytes_of(c.wanted)) << c.change;
  }
}

// A settings file that is no plain file of a few lines is not read: the
// defaults hold and the problem is told.
TEST_F(SettingsFile, ARefusedFileIsReported) {
  ASSERT_EQ(mkfifo((directory / "fifo").c_str(), 0600), 0);
  // The file is the limit plus 12 bytes, and its first line would set volume 30, so a volume of
  // 100 shows the file was not read at all.
  write_file((directory / "large").string(), bytes_of("volume = 30\n" + std::string(SETTINGS_SIZE_LIMIT, '#')));
  struct {
    const char* name;
    const char* problem;
  } const cases[] = {
      {"fifo", "not a regular file"},
      {"large", "larger than 64 KiB"},
      {"", "it is a folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    const settings_t read = settings_load((directory / c.name).string(), problems);
    EXPECT_EQ(read.volume, 100) << c.name;
    ASSERT_EQ(problems.size(), 1u) << c.name;
    EXPECT_NE(problems[0].find("cannot read " + (directory / c.name).string()), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  }
}

}  // namespace
