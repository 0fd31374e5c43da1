// The bundled games' screens against the committed table: the headless player
// plays each game with its input file and its screenshots, read back to
// RGB565, must hash to the table's numbers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "formats/png_rgba.h"
#include "game/present.h"
#include "tests/support/golden.h"

namespace fs = std::filesystem;

namespace {

// The hash of a screenshot: its RGB888 pixels back to the RGB565 they were
// widened from.
std::string screenshot_hash(const fs::path& png) {
  std::ifstream in(png, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rle_picture_t picture;
  std::string problem;
  if (!png_decode_rgba(bytes, picture, problem)) return "unreadable: " + problem;
  std::vector<uint16_t> screen(static_cast<size_t>(picture.width) * picture.height);
  for (size_t i = 0; i < screen.size(); ++i) {
    const uint8_t* p = &picture.rgba[i * 4];
    screen[i] = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
  }
  const pixels_t pixels{reinterpret_cast<uint8_t*>(screen.data()), picture.width, picture.height,
                        static_cast<size_t>(picture.width) * 2};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(present_screen_hash(pixels)));
  return text;
}

// Plays the table's runs headless and checks their screens.
void check_table(const char* table) {
  const std::vector<golden_row_t> rows = golden_rows(QVPLAY_GOLDEN_DIR, table);
  ASSERT_FALSE(rows.empty());
  char pattern[] = "/tmp/qvplay-golden-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path work = pattern;
  // One run a game and input file, with a screenshot at each of its ticks.
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<const golden_row_t*>> runs;
  for (const golden_row_t& row : rows) runs[{row.game, row.input, row.look}].push_back(&row);
  const bool print = std::getenv("QVPLAY_GOLDEN_PRINT") != nullptr;
  for (const auto& [key, run_rows] : runs) {
    uint64_t last = 0;
    std::string shots;
    for (const golden_row_t* row : run_rows) {
      last = std::max(last, row->tick);
      shots += " --shot " + std::to_string(row->tick) + ":'" + (work / (std::to_string(row->tick) + ".png")).string() + "'";
    }
    // In a folder of its own: no values saved by an earlier run.
    fs::remove_all(work / "high");
    const auto& [game, input, look] = key;
    const std::string command = "cd '" + work.string() + "' && '" + QVPLAY_PATH + "' --headless --ticks " + std::to_string(last) +
                                " --input '" + (fs::path(QVPLAY_GOLDEN_DIR) / input).string() + "'" + shots +
                                (look.empty() ? "" : " --lcd " + look) + " '" + (fs::path(QVPLAY_ROMS_DIR) / game).string() +
                                "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const golden_row_t* row : run_rows) {
      const std::string actual = screenshot_hash(work / (std::to_string(row->tick) + ".png"));
      if (print) std::printf("%s\t%s\t%llu\t%s%s\n", row->game.c_str(), row->input.c_str(),
                             static_cast<unsigned long long>(row->tick), row->look.empty() ? "" : (row->look + "\t").c_str(),
                             actual.c_str());
      EXPECT_EQ(actual, row->hash) << row->game << " after tick " << row->tick << " " << row->look;
    }
  }
  fs::remove_all(work);
}

TEST(GoldenScreens, TheHeadlessPlayerShowsTheTablesScreens) { check_table("screens.tsv"); }

// With the LCD look asked for, each level's screens are pinned too.
TEST(GoldenScreens, TheHeadlessPlayerShowsTheLcdLooksScreens) { check_table("lcd_screens.tsv"); }

}  // namespace
