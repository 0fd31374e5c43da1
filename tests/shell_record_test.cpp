// Records and quick saves: the header lines a replay needs, read back as
// they were written; the calendar's answers in runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/record.h"

namespace {

// record_header_text writes the ROM name, clock and values lines; the calendar and end lines are
// appended by hand, so the parser must read both kinds from one text.
TEST(Record, TheHeaderReadsBackAndTheCalendarKeepsItsRuns) {
  const std::vector<uint8_t> values = {0, 1, 0xAB, 0xFF};
  std::string text = record_header_text("Egg Catch.qvr", 1765843200, values.data(), values.size());
  // "SECONDS*COUNT" gives that answer COUNT times, and a bare SECONDS counts once, so this line
  // yields three runs (counts 3, 1 and 60) rather than 64 entries; "# end 180" sets end_tick.
  text += "# calendar 1765843200*3 1765843201 1765843202*60\n# end 180\n";
  record_header_t header;
  std::string problem;
  ASSERT_TRUE(record_parse_header(text, "game.qsave", header, problem)) << problem;
  EXPECT_EQ(header.rom, "Egg Catch.qvr");
  EXPECT_EQ(header.clock, 1765843200);
  EXPECT_EQ(header.values, values);
  EXPECT_EQ(header.end_tick, 180u);
  ASSERT_EQ(header.calendar.size(), 3u);
  EXPECT_EQ(header.calendar[0].seconds, 1765843200);
  EXPECT_EQ(header.calendar[0].count, 3u);
  EXPECT_EQ(header.calendar[1].count, 1u);
  EXPECT_EQ(header.calendar[2].count, 60u);

  // A zero or negative count, a non-number count, a word for the seconds and trailing letters must
  // all be refused.
  for (const char* bad : {"# calendar 12*0\n", "# calendar 12*-1\n", "# calendar 12*x\n", "# calendar twelve\n",
                          "# calendar 12x\n"}) {
    problem.clear();
    EXPECT_FALSE(record_parse_header(bad, "game.qsave", header, problem)) << bad;
    EXPECT_EQ(problem, "game.qsave:1: the calendar's answers are SECONDS or SECONDS*COUNT") << bad;
  }
}

}  // namespace
