// GIF captures: a file of their own for each, with the usual mode, saved by
// themselves at their size limit, and nothing left of one that failed.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/gif_capture.h"
#include "tests/support/full_disk.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

struct GifCapture : testing::Test {
  fs::path folder;
  SDL_Surface* screen = nullptr;

  void SetUp() override {
    char pattern[] = "/tmp/qvplay-gif-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 480, 272, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(screen, nullptr);
  }
  void TearDown() override {
    gif_stop();
    SDL_FreeSurface(screen);
    fs::remove_all(folder);
  }
  // Every pixel a colour of its own from `seed` on, so that frames compress badly.
  void paint(uint32_t seed) {
    for (int y = 0; y < screen->h; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(screen->pixels) + y * screen->pitch);
      for (int x = 0; x < screen->w; ++x) row[x] = static_cast<uint16_t>((seed = seed * 1103515245 + 12345) >> 16);
    }
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

// A GIF as a viewer reads it: the header, the screen's size, a frame, the trailer.
void expect_whole_gif(const bytes_t& data) {
  ASSERT_GE(data.size(), 14u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 6), "GIF89a");
  EXPECT_EQ(data[6] | data[7] << 8, 480);
  EXPECT_EQ(data[8] | data[9] << 8, 272);
  const uint8_t frame_control[] = {0x21, 0xF9, 0x04};  // a graphic control block starts every frame
  EXPECT_NE(std::search(data.begin(), data.end(), std::begin(frame_control), std::end(frame_control)), data.end());
  EXPECT_EQ(data.back(), 0x3B);
}

// Two captures started in the same second (named the same) are two files,
// with the mode the umask gives new files, as screenshots have.
TEST_F(GifCapture, TwoCapturesInOneSecondAreTwoFilesWithTheUsualMode) {
  const std::string path = (folder / "2024-01-01_12-00-00.gif").string();
  std::vector<std::string> saved;
  for (int capture = 0; capture < 2; ++capture) {
    std::string problem;
    ASSERT_TRUE(gif_start(path, problem)) << problem;
    paint(capture);
    EXPECT_EQ(gif_frame(screen), gif_frame_t::added);
    EXPECT_EQ(gif_frame(screen), gif_frame_t::skipped);
    const gif_ending_t ending = gif_stop();
    EXPECT_TRUE(ending.captured && ending.saved && !ending.at_limit) << ending.problem;
    saved.push_back(ending.path);
  }
  EXPECT_EQ(saved, (std::vector<std::string>{path, (folder / "2024-01-01_12-00-00-2.gif").string()}));
  const mode_t mask = umask(0);
  umask(mask);
  for (const std::string& file : saved) {
    expect_whole_gif(read_file(file));
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0666 & ~mask)) << file;
  }
  EXPECT_FALSE(gif_stop().captured);
}

// At its size limit a capture ends by itself, its file saved, whole and
// within the limit; the caller hears of it once.
TEST_F(GifCapture, ACaptureEndsSavedAtItsSizeLimit) {
  constexpr uint64_t limit = 600 * 1024;
  std::string problem;
  ASSERT_TRUE(gif_start((folder / "long.gif").string(), problem, limit)) << problem;
  gif_frame_t last = gif_frame_t::skipped;
  int frames = 0;
  for (; frames < 100 && last != gif_frame_t::ended; ++frames) {
    paint(frames);
    last = gif_frame(screen);
  }
  ASSERT_EQ(last, gif_frame_t::ended);
  EXPECT_FALSE(gif_capturing());
  EXPECT_TRUE(gif_ended());
  EXPECT_EQ(gif_frame(screen), gif_frame_t::skipped);
  const gif_ending_t ending = gif_stop();
  EXPECT_TRUE(ending.saved && ending.at_limit) << ending.problem;
  EXPECT_FALSE(gif_ended());
  const bytes_t data = read_file((folder / "long.gif").string());
  expect_whole_gif(data);
  EXPECT_LE(data.size(), limit);
  EXPECT_GT(data.size(), limit / 3);  // frames were added until it was near
  EXPECT_EQ(names(), std::vector<std::string>{"long.gif"});
}

// A capture whose file cannot be written (a full disk) ends by itself with
// the reason, and leaves nothing.
TEST_F(GifCapture, AFailedCaptureLeavesNothing) {
  const int status = in_child_with_file_limit(100 * 1024, [&] {
    std::string problem;
    if (!gif_start((folder / "full.gif").string(), problem)) return 10;
    gif_frame_t last = gif_frame_t::skipped;
    for (int frame = 0; frame < 30 && last != gif_frame_t::ended; ++frame) {
      paint(frame);
      last = gif_frame(screen);
    }
    const gif_ending_t ending = gif_stop();
    if (last != gif_frame_t::ended || !ending.captured || ending.saved) return 11;
    return ending.problem.find("full.gif") != std::string::npos &&
                   ending.problem.find("File too large") != std::string::npos
               ? 0
               : 12;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(names().empty());
}

}  // namespace
