// The run directory: the menu's pictures of a game named after its ROM, and
// the user's data folder, which the menu started outside a run directory
// makes with the bundled games and the menu's files, and works in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/home.h"
#include "tests/support/full_disk.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

TEST(RunDirectory, PicturePathsFromTheRomName) {
  struct {
    const char* name;
    const char* large;
    const char* small;
  } cases[] = {
      {"Game.qvr", "img/Game.jpg", "img/Game_mini.png"},
      {"Fire (Nintendo, Wide Screen).qvr", "img/Fire (Nintendo, Wide Screen).jpg",
       "img/Fire (Nintendo, Wide Screen)_mini.png"},
      {"Game", "img/Gjpg", "img/_mini.png"},
      {"Game.zip", "img/Game.jpg", "img/Game_mini.png"},
      {"ab", "img/jpg", "img/_mini.png"},
      {"", "img/jpg", "img/_mini.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home_large_picture_path(c.name), c.large) << c.name;
    EXPECT_EQ(home_small_picture_path(c.name), c.small) << c.name;
  }
}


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

// home_data_folder over a share folder of the test's own: the menu's files
// and two games.
struct DataFolder : testing::Test {
  fs::path work, share, data;

  void SetUp() override {
    char pattern[] = "/tmp/qvplay-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work = pattern;
    share = work / "share";
    data = work / "xdg" / "qvplay";
    fs::create_directories(share / "img");
    fs::create_directories(share / "snd");
    fs::create_directories(share / "roms");
    write_file((share / "img" / "menu.png").string(), bytes_of("menu"));
    write_file((share / "snd" / "button.wav").string(), bytes_of("click"));
    write_file((share / "tahoma.ttf").string(), bytes_of("font"));
    write_file((share / "roms" / "Egg Catch.qvr").string(), bytes_t(3000, 'e'));
    write_file((share / "roms" / "Tower Climb.qvr").string(), bytes_of("tower"));
    setenv("XDG_DATA_HOME", (work / "xdg").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(work);
  }
  std::string start(std::string& problem) const { return home_data_folder(share.string(), problem); }
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void expect_complete() const {
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"bundled.txt", "high", "img", "roms", "snd", "tahoma.ttf"}));
    EXPECT_EQ(names_in(data / "roms"), (std::vector<std::string>{"Egg Catch.qvr", "Tower Climb.qvr"}));
    EXPECT_EQ(read_file((data / "img" / "menu.png").string()), bytes_of("menu"));
  }
};

// A first start that fails (a full disk, or a share folder without its
// sounds) leaves no data folder, nor the folders made above it, and says
// why; the next start makes it whole.
TEST_F(DataFolder, AFirstStartMakesItWholeOrNotAtAll) {
  const auto full_disk = [&] {
    return in_child_with_file_limit(1000, [&] {
      std::string problem;
      return start(problem).empty() && problem.find("cannot copy " + (share / "roms").string()) == 0 ? 0 : 1;
    });
  };
  EXPECT_EQ(full_disk(), 0);
  EXPECT_FALSE(fs::exists(work / "xdg"));

  fs::rename(share / "snd", work / "snd");
  std::string problem;
  EXPECT_EQ(start(problem), "");
  EXPECT_NE(problem.find("cannot copy " + (share / "snd").string()), std::string::npos) << problem;
  EXPECT_FALSE(fs::exists(work / "xdg"));

  fs::rename(work / "snd", share / "snd");
  problem.clear();
  EXPECT_EQ(start(problem), data.string()) << problem;
  expect_complete();
  EXPECT_EQ(names_in(work / "xdg"), std::vector<std::string>{"qvplay"});
}

// A data folder made before: what it lacks is made, the games are copied
// whenever roms/ is empty (a removed game stays removed while another is
// left), and every failure is told, none hidden by a later success.
TEST_F(DataFolder, LaterStartsFillWhatIsMissingAndTellEveryFailure) {
  struct {
    const char* what;
    std::vector<std::string> files;    // made in the data folder first ("roms/" a folder)
    std::vector<std::string> problems;  // the names each failure gives; none: it works
    std::vector<std::string> games;
  } const cases[] = {
      {"an empty roms/ left by an old failed start", {"roms/"}, {}, {"Egg Catch.qvr", "Tower Climb.qvr"}},
      {"no roms/ at all", {}, {}, {"Egg Catch.qvr", "Tower Climb.qvr"}},
      {"a game removed", {"roms/Egg Catch.qvr", "high/"}, {}, {"Egg Catch.qvr"}},
      {"roms a file", {"roms"}, {"roms"}, {}},
      {"roms and high files", {"roms", "high"}, {"roms", "high"}, {}},
      {"img a file, roms a file", {"img", "roms"}, {"roms"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work / "xdg");
    fs::create_directories(data);
    for (const std::string& file : c.files) {
      if (file.back() == '/') fs::create_directories(data / file);
      else {
        fs::create_directories((data / file).parent_path());
        write_file((data / file).string(), bytes_of("mine"));
      }
    }
    std::string problem;
    const std::string folder = start(problem);
    EXPECT_EQ(folder, c.problems.empty() ? data.string() : "") << problem;
    for (const std::string& name : c.problems)
      EXPECT_NE(problem.find("cannot make " + (data / name).string()), std::string::npos) << problem;
    if (!c.problems.empty()) continue;
    EXPECT_TRUE(problem.empty()) << problem;
    EXPECT_EQ(names_in(data / "roms"), c.games);
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"bundled.txt", "high", "img", "roms", "snd", "tahoma.ttf"}));
  }
}

// A newer player brings its new bundled games into a data folder made
// before, beside the user's own files, none written over; a bundled game the
// player removed stays removed.
TEST_F(DataFolder, AnUpdateBringsOnlyTheNewBundledGames) {
  fs::create_directories(data / "roms");
  write_file((data / "roms" / "Egg Catch.qvr").string(), bytes_of("mine"));
  write_file((data / "bundled.txt").string(), bytes_of("Egg Catch.qvr\n"));
  for (int start = 0; start < 2; ++start) {
    std::string problem;
    EXPECT_EQ(this->start(problem), data.string()) << problem;
    EXPECT_EQ(read_file((data / "roms" / "Egg Catch.qvr").string()), bytes_of("mine"));
    EXPECT_EQ(fs::exists(data / "roms" / "Tower Climb.qvr"), start == 0);
    if (start == 0) {
      EXPECT_EQ(read_file((data / "roms" / "Tower Climb.qvr").string()), bytes_of("tower"));
    }
    fs::remove(data / "roms" / "Tower Climb.qvr");
  }
}

}  // namespace
