// The menu started outside a run directory: it makes the user's data folder
// with the bundled games and the menu's files, and works there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/tar_builder.h"

namespace {

namespace fs = std::filesystem;

TEST(Home, TheMenuStartedElsewhereMakesAndUsesTheUsersDataFolder) {
  const fs::path work = fs::temp_directory_path() / ("qvplay_home_" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "elsewhere");
  const fs::path data = work / "data" / "qvplay";
  // The menu under SDL's dummy drivers, ended by SIGTERM as a closed window would be.
  for (int start = 0; start < 2; ++start) {
    run_t run = run_command("cd '" + (work / "elsewhere").string() + "' && env -u HOME XDG_DATA_HOME='" +
                            (work / "data").string() + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status -s TERM 2 " +
                            QVPLAY_PATH + " 2>&1");
    EXPECT_EQ(run.status, 143) << run.out;
    EXPECT_TRUE(fs::exists(data / "roms" / "Egg Catch.qvr")) << run.out;
    EXPECT_TRUE(fs::exists(data / "img" / "menu.png"));
    EXPECT_TRUE(fs::exists(data / "snd"));
    EXPECT_TRUE(fs::exists(data / "tahoma.ttf"));
    EXPECT_TRUE(fs::is_directory(data / "high"));
    EXPECT_TRUE(fs::is_empty(work / "elsewhere"));
    // A game the player removed stays removed: the games are copied only once.
    EXPECT_EQ(fs::exists(data / "roms" / "Tower Climb.qvr"), start == 0);
    fs::remove(data / "roms" / "Tower Climb.qvr");
  }
  fs::remove_all(work);
}

}  // namespace
