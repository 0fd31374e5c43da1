// The debug overlay's figures: the lines a game printed (also on standard
// output, as Lua prints them), its memory, sprites and voices, and the rates.
#include "game/debug_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_harness.h"

namespace {

// Compares whole strings only, so a line that merely contains `line` does not count; an empty list
// gives false.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& each : lines)
    if (each == line) return true;
  return false;
}

// Six lines reach standard output, because the embedded newline splits the second string and
// `print` joins its arguments with tabs. The kept list holds five of them, each cut to whole
// characters.
TEST(DebugInfo, TheLastLinesPrintedAreKeptWholeCharactersAndAllOnStandardOutput) {
  game_t game;
  ASSERT_EQ(game.create("return function() end"), 0);
  std::string long_line = "a";
  // Each "é" is two UTF-8 bytes, so `long_line` is 1 + 200 = 201 bytes.
  for (int n = 0; n < 100; ++n) long_line += "é";
  // Capture has to begin before `run`, so that everything `print` writes is collected for the
  // comparison below.
  testing::internal::CaptureStdout();
  ASSERT_EQ(game.run("print('one') print('two\\nthree') print(1, nil, true) print('" + long_line + "') print('last')"),
            "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\nthree\n1\tnil\ttrue\n" + long_line + "\nlast\n");

  const char* printed[QVLUA_PRINTED_LINES];
  // The expected list has five entries, so the oldest of the six lines, "one", is the one dropped.
  ASSERT_EQ(qvlua_printed_lines(&game.host, printed), QVLUA_PRINTED_LINES);
  // 120 bytes would end inside an "é": the line stops before it.
  std::string cut = "a";
  // With the "a" at byte 0, the 60th "é" takes bytes 119 and 120. Keeping 120 bytes would split
  // it, so the line keeps 119 bytes: "a" and 59 of them.
  for (int n = 0; n < 59; ++n) cut += "é";
  const std::vector<std::string> expected = {"two", "three", "1\tnil\ttrue", cut, "last"};
  EXPECT_EQ(std::vector<std::string>(printed, printed + QVLUA_PRINTED_LINES), expected);

  const std::vector<std::string> lines = game_debug_lines(&game.host, {59.9, 60.0});
  EXPECT_EQ(lines[0], "59.9 frames/s  60.0 ticks/s");
  EXPECT_TRUE(has_line(lines, "printed:"));
  EXPECT_TRUE(has_line(lines, "  last"));
  EXPECT_EQ(lines[2].find("memory "), 0u);
  EXPECT_NE(lines[2].find(" of 256 MiB (Lua heap "), std::string::npos);
}

TEST(DebugInfo, SpritesAndVoicesAreCounted) {
  game_t game;
  ASSERT_EQ(game.create("return function() end"), 0);
  // The lines are rebuilt on each call, so the lambda shows the sprite count at that moment.
  const auto sprites_line = [&] { return game_debug_lines(&game.host, {})[3]; };
  const std::string before = sprites_line();
  // The images are held in the global `kept` table, so they are still counted when the line is
  // read again.
  ASSERT_EQ(game.run("kept = {} for n = 1, 3 do kept[n] = system.newimage() end"), "");
  EXPECT_NE(sprites_line(), before);
  EXPECT_NE(sprites_line().find(" of 1024, voices 0 of 8"), std::string::npos) << sprites_line();
}

// The calls without a count add one each. From 5.0 s to 6.0 s that gives 1 + 1 + 2 = 4 in one
// second. The window then restarts, so the 60 counted at 7.0 s stand alone.
TEST(DebugInfo, RatesAreCountedOverASecond) {
  game_rate_t rate;
  game_rate_count(rate, 5'000'000);
  game_rate_count(rate, 5'500'000);
  EXPECT_EQ(rate.per_second, 0);  // not a second yet
  game_rate_count(rate, 6'000'000, 2);
  EXPECT_DOUBLE_EQ(rate.per_second, 4.0);
  // The next second counts afresh.
  game_rate_count(rate, 7'000'000, 60);
  EXPECT_DOUBLE_EQ(rate.per_second, 60.0);
}

}  // namespace
