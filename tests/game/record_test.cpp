// Records and quick saves: the header lines a replay needs, read back as
// they were written; the calendar's answers in runs; damaged or hostile
// lines refused, numbers read strictly; files read only when plain and bounded;
// and the input files of headless runs, whose bad lines name file and line,
// read whole or a line at a time alike.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/buttons.h"
#include "game/record.h"

namespace {

// The header text is written and then parsed back. Every field must come back unchanged, including
// all four fields of the carried state and the calendar runs in their order.
TEST(Record, TheHeaderReadsBackAndTheCalendarKeepsItsRuns) {
  const std::vector<uint8_t> values = {0, 1, 0xAB, 0xFF};
  const qvlua_carried_t carried{0x0123456789abcdefu, 0xfedcba9876543210u, true, true};
  std::string text = record_header_text("Egg Catch.qvr", 0x1122334455667788u, 1765843200, carried,
                                        PSP_SELECT | PSP_LEFT, values.data(), values.size());
  // Each run pairs a second with how many answers fell in it. The three runs come back with the
  // counts 3, 1 and 60.
  text += record_calendar_line({{1765843200, 3}, {1765843201, 1}, {1765843202, 60}});
  text += "# end 180\n";
  record_header_t header;
  std::string problem;
  // The file name passed here is the prefix of any problem. ASSERT stops the test before the
  // fields of a half-read header are checked.
  ASSERT_TRUE(record_parse_header(text, "game.qsave", header, problem)) << problem;
  EXPECT_EQ(header.version, RECORD_VERSION);
  EXPECT_EQ(header.rom, "Egg Catch.qvr");
  EXPECT_TRUE(header.has_image);
  EXPECT_EQ(header.image, 0x1122334455667788u);
  EXPECT_EQ(header.clock, 1765843200);
  EXPECT_TRUE(header.has_carried);
  EXPECT_EQ(header.carried.random, carried.random);
  EXPECT_EQ(header.carried.math_random, carried.math_random);
  EXPECT_TRUE(header.carried.zoom);
  EXPECT_TRUE(header.carried.select_held);
  EXPECT_EQ(header.buttons_before, PSP_SELECT | PSP_LEFT);
  EXPECT_EQ(header.values, values);
  EXPECT_TRUE(header.has_end);
  EXPECT_EQ(header.end_tick, 180u);
  ASSERT_EQ(header.calendar.size(), 3u);
  EXPECT_EQ(header.calendar[0].seconds, 1765843200);
  EXPECT_EQ(header.calendar[0].count, 3u);
  EXPECT_EQ(header.calendar[1].count, 1u);
  EXPECT_EQ(header.calendar[2].count, 60u);
}

// Every number is digits (a sign only where one belongs) within its range,
// with nothing after it; a line given twice is refused.
TEST(Record, DamagedAndHostileHeaderLinesAreRefused) {
  struct {
    const char* line;
    const char* problem;
  } const cases[] = {
      {"# end -1", "the end is a tick number"},
      {"# end -18446744073709551615", "the end is a tick number"},
      {"# end 18446744073709551615", "the end is a tick number"},
      {"# end 5184001", "a day of play"},
      {"# end 12abc", "the end is a tick number"},
      {"# end 12 13", "the end is a tick number"},
      {"# end +12", "the end is a tick number"},
      {"# clock 9223372036854775807", "the clock is a number of seconds"},
      {"# clock 253402300800", "the clock is a number of seconds"},
      {"# clock 12x", "the clock is a number of seconds"},
      {"# clock --5", "the clock is a number of seconds"},
      {"# calendar 12*0", "the calendar's answers are SECONDS or SECONDS*COUNT"},
      {"# calendar 12*-1", "the calendar's answers are SECONDS or SECONDS*COUNT"},
      {"# calendar 12*x", "the calendar's answers are SECONDS or SECONDS*COUNT"},
      {"# calendar twelve", "the calendar's answers are SECONDS or SECONDS*COUNT"},
      {"# calendar 12x", "the calendar's answers are SECONDS or SECONDS*COUNT"},
      {"# calendar 9223372036854775807", "the calendar's answers are SECONDS or SECONDS*COUNT"},
      {"# calendar 12*99999999999999999999", "the calendar's answers are SECONDS or SECONDS*COUNT"},
      {"# random 0123456789abcdef", "the random states are two numbers of 16 hex digits"},
      {"# random 0123456789abcdeg 0123456789abcdef", "the random states are two numbers of 16 hex digits"},
      {"# zoom maybe", "the zoom is \"on\" or \"off\""},
      {"# before sideways", "the buttons held before"},
      {"# image 12345", "the image is named by 16 hex digits"},
      {"# values 0g", "the values are pairs of hex digits"},
      {"# values 012", "the values are pairs of hex digits"},
      {"# qvplay record 4", "made by a newer qvplay"},
      {"# qvplay record two", "the record's version is a number"},
  };
  for (const auto& c : cases) {
    record_header_t header;
    std::string problem;
    EXPECT_FALSE(record_parse_header(std::string(c.line) + "\n", "game.qsave", header, problem)) << c.line;
    // `rfind` from position 0 tests that the problem starts with the file name and line number.
    EXPECT_EQ(problem.rfind("game.qsave:1: ", 0), 0u) << c.line << ": " << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.line << ": " << problem;
  }
  record_header_t header;
  std::string problem;
  EXPECT_FALSE(record_parse_header("# end 5\n1 -\n# end 6\n", "r", header, problem));
  EXPECT_EQ(problem, "r:3: a second \"end\" line");
  // A calendar past a day's worth of answers.
  std::string answers = "# calendar";
  // The loop adds RECORD_MAX_CALENDAR_RUNS + 1 answers, alternating 2 and 1 so that no two
  // neighbours are equal.
  for (size_t i = 0; i <= RECORD_MAX_CALENDAR_RUNS; ++i) answers += i % 2 ? " 1" : " 2";
  EXPECT_FALSE(record_parse_header(answers + "\n", "r", header, problem));
  EXPECT_EQ(problem, "r:1: the calendar holds more than 1000000 answers");
  // Other comments are comments.
  EXPECT_TRUE(record_parse_header("# made on a Tuesday\n#end 5\n# rom\n", "r", header, problem)) << problem;
  EXPECT_FALSE(header.has_end);
}

// Only three steps come out. The header comment, the blank line, the indentation, the trailing
// comment and the carriage return are all skipped.
TEST(Record, InputLinesAreReadStrictly) {
  std::vector<input_step_t> steps;
  std::string problem;
  ASSERT_TRUE(record_parse_input("# header\n1 -\n  5 left+cross  # a comment\n\n9 -\r\n", "in", steps,
                                          problem))
      << problem;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1].tick, 5u);
  EXPECT_EQ(steps[1].buttons, PSP_LEFT | PSP_CROSS);
  struct {
    const char* text;
    const char* problem;
  } const cases[] = {
      {"-5 left\n", "in:1: \"-5\" is not a tick number"},
      {"5x left\n", "in:1: \"5x\" is not a tick number"},
      {"1234567890123456789 left\n", "is not a tick number"},
      {"5 left extra\n", "in:1: unexpected \"extra\" after the buttons"},
      {"5\n", "in:1: expected TICK BUTTONS, got \"5\""},
      {"5 -\n5 -\n", "in:2: tick 5 does not come after tick 5"},
      {"5 jump\n", "in:1: \"jump\": buttons are"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(record_parse_input(c.text, "in", steps, problem)) << c.text;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
  }
}

// A record or quick save is read only when it is a regular file of at most
// 16 MiB: a FIFO does not block, /dev/zero does not fill the memory.
TEST(Record, OnlyPlainFilesOfBoundedSizeAreRead) {
  // `mkdtemp` fills in the X's in place, so the pattern buffer then holds the new folder's path.
  char folder_pattern[] = "/tmp/qvplay-record-XXXXXX";
  ASSERT_NE(mkdtemp(folder_pattern), nullptr);
  const std::filesystem::path folder = folder_pattern;
  ASSERT_EQ(mkfifo((folder / "fifo.qsave").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder / "zero.qsave");
  {
    std::ofstream big(folder / "big.qsave", std::ios::binary);
    // Seeking to RECORD_MAX_BYTES and writing one byte makes a sparse file one byte over the
    // limit, without writing 16 MiB.
    big.seekp(RECORD_MAX_BYTES);
    big.put('\n');
  }
  record_t record;
  std::string problem;
  for (const char* name : {"fifo.qsave", "zero.qsave", "big.qsave", "missing.qsave"}) {
    // The symlink points at a device, not a regular file, and is refused like the FIFO.
    EXPECT_FALSE(record_read((folder / name).string(), record, problem)) << name;
    EXPECT_NE(problem.find("cannot read"), std::string::npos) << name << ": " << problem;
  }
  // "missing.qsave" comes last in the loop, so `problem` still holds its text here, carrying the
  // system's error message.
  EXPECT_NE(problem.find("No such file"), std::string::npos);
  // Reached only if no ASSERT above failed, so a failed setup can leave the folder behind.
  std::filesystem::remove_all(folder);
}

TEST(Record, TheImageHashTellsRomsApart) {
  const std::string a = "a tar archive", b = "a tar archivf";
  const auto hash = [](const std::string& text) {
    return record_image_hash(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  // The same bytes give the same hash, and changing only the last byte changes it.
  EXPECT_EQ(hash(a), hash(a));
  EXPECT_NE(hash(a), hash(b));
  EXPECT_EQ(hash(""), 0xcbf29ce484222325u);  // FNV-1a's offset basis
}

// ---- Input scripts of headless runs.

TEST(ShellInputScript, ParsesStepsAndComments) {
  std::vector<input_step_t> steps;
  std::string error;
  // Button names ignore case ("Left"), "-" means no buttons, a tab separates as well as spaces,
  // and the last line is read without a final newline.
  ASSERT_TRUE(record_parse_input("# a comment line\n"
                                          "\n"
                                          "1 -\n"
                                          "  20\tcross   # fire\n"
                                          "25 up+Left+cross\r\n"
                                          "30 l+r+start+select+down+right+circle+square+triangle\n"
                                          "999999 -",
                                          "keys.txt", steps, error))
      << error;
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].tick, 1u);
  EXPECT_EQ(steps[0].buttons, 0u);
  EXPECT_EQ(steps[1].tick, 20u);
  EXPECT_EQ(steps[1].buttons, PSP_CROSS);
  EXPECT_EQ(steps[2].buttons, PSP_UP | PSP_LEFT | PSP_CROSS);
  EXPECT_EQ(steps[3].buttons, PSP_LTRIGGER | PSP_RTRIGGER | PSP_START | PSP_SELECT | PSP_DOWN | PSP_RIGHT |
                                  PSP_CIRCLE | PSP_SQUARE | PSP_TRIANGLE);
  EXPECT_EQ(steps[4].tick, 999999u);
}

TEST(ShellInputScript, ABadLineNamesTheFileAndLine) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 -\n2 jump\n", "keys.txt:2: \"jump\": buttons are"},
      {"1 cross+\n", "keys.txt:1: \"cross+\""},
      {"1 +cross\n", "keys.txt:1: \"+cross\""},
      {"1 cross-\n", "keys.txt:1: \"cross-\""},
      {"\n\n5\n", "keys.txt:3: expected TICK BUTTONS"},
      {"5 cross up\n", "keys.txt:1: unexpected \"up\""},
      {"-1 cross\n", "keys.txt:1: \"-1\" is not a tick number"},
      {"1x cross\n", "keys.txt:1: \"1x\" is not a tick number"},
      {"10 -\n10 cross\n", "keys.txt:2: tick 10 does not come after tick 10"},
      {"10 -\n# fine\n9 cross\n", "keys.txt:3: tick 9 does not come after tick 10"},
      {"99999999999999999999 -\n", "keys.txt:1: \"99999999999999999999\" is not a tick number"},
  };
  for (const auto& c : cases) {
    std::vector<input_step_t> steps;
    std::string error;
    EXPECT_FALSE(record_parse_input(c.text, "keys.txt", steps, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
  }
}

// A headless run reads its input file a line at a time: the steps, and the
// problem of a damaged file, are those of the file read whole, from a line
// longer than a read's piece to a damaged line after thousands of good ones.
TEST(ShellInputScript, ReadALineAtATimeItGivesWhatTheWholeFileGives) {
  char folder_pattern[] = "/tmp/qvplay-input-XXXXXX";
  ASSERT_NE(mkdtemp(folder_pattern), nullptr);
  const std::filesystem::path folder = folder_pattern;
  std::string many;
  // This makes 10000 good lines, ticks 1, 4, …, 29998, alternating between "left+cross" and "-".
  for (int tick = 1; tick <= 30000; tick += 3) many += std::to_string(tick) + (tick % 2 ? " left+cross\n" : " -\n");
  // The cases cover a damaged line after thousands of good ones, a 100000-character comment, a
  // 40000-character button word, and empty or blank-only files.
  const std::string cases[] = {
      "# a comment\n\n1 -\n  20\tcross   # fire\n25 up+Left+cross\r\n999999 -",
      many,
      many + "30001 -\n30002 jump\n",
      "1 -\n# " + std::string(100000, 'x') + "\n5 cross\n",
      "1 -\n5 " + std::string(40000, 'y') + "\n",
      "10 -\n# fine\n9 cross\n",
      "",
      "\n\n\n",
  };
  for (const std::string& text : cases) {
    const std::string path = (folder / "keys.txt").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read.
    std::ofstream(path, std::ios::binary) << text;
    std::vector<input_step_t> whole;
    std::string whole_problem;
    // Reading the whole file gives the reference result that the line-at-a-time reading must
    // match.
    const bool whole_read = record_read_input(path, whole, whole_problem);

    record_input_stream_t stream;
    std::string problem;
    ASSERT_TRUE(record_input_open(stream, path, problem)) << problem;
    // The check reads the file through, so a damaged file fails here with the same text it fails
    // with when read whole.
    EXPECT_EQ(record_input_check(stream, problem), whole_read) << text.substr(0, 40);
    EXPECT_EQ(problem, whole_problem) << text.substr(0, 40);
    if (!whole_read) continue;
    // Checked, the stream is back at the first line.
    std::vector<input_step_t> streamed;
    // `record_input_next` returns false at the end, leaving `problem` empty when the file is good.
    for (input_step_t step; record_input_next(stream, step, problem);) streamed.push_back(step);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(streamed.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(streamed[i].tick, whole[i].tick) << i;
      EXPECT_EQ(streamed[i].buttons, whole[i].buttons) << i;
    }
  }
  // Refused before any line is read: not a regular file, too large, missing.
  {
    std::ofstream big(folder / "big.txt", std::ios::binary);
    big.seekp(INPUT_FILE_MAX_BYTES);
    big.put('\n');
  }
  // "." is a directory. Both readers must refuse each path before reading any line, with the same
  // problem text.
  for (const char* name : {".", "big.txt", "missing.txt"}) {
    std::vector<input_step_t> whole;
    std::string whole_problem, problem;
    const std::string path = (folder / name).string();
    ASSERT_FALSE(record_read_input(path, whole, whole_problem));
    record_input_stream_t stream;
    EXPECT_FALSE(record_input_open(stream, path, problem)) << name;
    EXPECT_EQ(problem, whole_problem) << name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
