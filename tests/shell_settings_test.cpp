// The settings file: what it reads, what it refuses (and reports), what it
// writes back, and the key names it takes.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/settings.h"

namespace {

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
                                   "\n"
                                   "volume = 75\n"         // 5: not a step of 10
                                   "scale = 9\n"           // 6
                                   "mute = maybe\n"        // 7
                                   "key.jump = x\n"        // 8: no such button
                                   "key.l+r = x\n"         // 9: one button only
                                   "key.start = hyper\n"   // 10: no such key
                                   "colour = blue\n"       // 11
                                   "just words\n"          // 12
                                   "scaling = blurry\n",   // 13
                                   "settings.txt", problems, known);
  EXPECT_EQ(read.volume, 70);
  EXPECT_TRUE(read.mute);
  EXPECT_EQ(read.scale, 3);
  // fullscreen and smooth are ints: "no" reads as 0 and "smooth" as 1; -1 is their unset default
  // (see the next test).
  EXPECT_EQ(read.fullscreen, 0);
  EXPECT_EQ(read.smooth, 1);
  // Only two key entries survive, because key.jump, key.l+r and key.start are refused.
  // key.select's list is split at the comma, with spaces trimmed and the order kept.
  ASSERT_EQ(read.keys.size(), 2u);
  EXPECT_EQ(read.keys[0].button, "cross");
  EXPECT_EQ(read.keys[1].keys, (std::vector<std::string>{"right shift", "space"}));
  std::vector<std::string> lines;
  // Problems start "settings.txt:N:". "settings.txt" fills indices 0 to 11 and its colon sits at
  // 12, so searching from 13 finds the colon after the number: "settings.txt:10: ..." is cut to
  // "settings.txt:10".
  for (const std::string& problem : problems) lines.push_back(problem.substr(0, problem.find(':', 13)));
  EXPECT_EQ(lines, (std::vector<std::string>{"settings.txt:10", "settings.txt:11", "settings.txt:12",
                                             "settings.txt:13", "settings.txt:14", "settings.txt:15",
                                             "settings.txt:16", "settings.txt:17", "settings.txt:18"}));
  EXPECT_NE(problems[5].find("no key called \"hyper\""), std::string::npos) << problems[5];
}

TEST(Settings, WrittenSettingsReadBackTheSameAndNoFileMeansDefaults) {
  // The process id in the name keeps concurrent runs from sharing a file.
  const std::string path = (std::filesystem::temp_directory_path() / ("qvplay_settings_" + std::to_string(getpid()))).string();
  std::vector<std::string> problems;
  // No file exists yet, so the load must give defaults: volume 100, unmuted, scale 0, and
  // fullscreen and smooth unset (-1).
  settings_t none = settings_load(path, problems);
  EXPECT_EQ(none.volume, 100);
  EXPECT_FALSE(none.mute);
  EXPECT_EQ(none.scale, 0);
  EXPECT_EQ(none.fullscreen, -1);
  EXPECT_EQ(none.smooth, -1);

  settings_t chosen;
  chosen.volume = 30;
  chosen.mute = true;
  chosen.scale = 4;
  chosen.fullscreen = 1;
  chosen.smooth = 0;
  // "start" with an empty key list must survive a save and a load as empty.
  chosen.keys = {{"up", {"w"}}, {"start", {}}};
  ASSERT_TRUE(settings_save(path, chosen));
  settings_t back = settings_load(path, problems);
  // problems is not cleared after the first load, so this also requires that a missing file added
  // no problem.
  EXPECT_TRUE(problems.empty()) << problems[0];
  // The formatted texts are compared, so every field settings_format writes must come back
  // unchanged.
  EXPECT_EQ(settings_format(back), settings_format(chosen));
  EXPECT_EQ(back.keys[0].keys, std::vector<std::string>{"w"});
  EXPECT_TRUE(back.keys[1].keys.empty());
  std::remove(path.c_str());
  // A save into a folder that does not exist must return false.
  EXPECT_FALSE(settings_save("/nonexistent/dir/settings.txt", chosen));
}

// SDL's video subsystem is started before the lookups and quit after. Matching ignores case
// ("Right Shift" finds SDLK_RSHIFT), and an empty name is refused.
TEST(Settings, KeyNamesAreSdlsInAnyCase) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  int key = 0;
  ASSERT_TRUE(platform_key_by_name("x", key));
  EXPECT_EQ(key, SDLK_x);
  ASSERT_TRUE(platform_key_by_name("Right Shift", key));
  EXPECT_EQ(key, SDLK_RSHIFT);
  EXPECT_FALSE(platform_key_by_name("hyper", key));
  EXPECT_FALSE(platform_key_by_name("", key));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
