// The qvr command: its output and exit status for good and broken ROM files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/tar_builder.h"

namespace {

// Joins QVR_PATH and the arguments with a single space; the arguments go into the command string
// unquoted.
run_t run_qvr(const std::string& arguments) { return run_command(std::string(QVR_PATH) + " " + arguments); }

class Qvr : public testing::Test {
 protected:
  // The directory name includes the process id, so separate test processes never share it. Within
  // one process, TearDown deletes it after every test.
  std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("qvr_test_" + std::to_string(getpid()));

  void SetUp() override { std::filesystem::create_directories(directory); }
  void TearDown() override { std::filesystem::remove_all(directory); }

  // Returns the full path, ready to append to a run_qvr argument string.
  std::string write(const std::string& name, const bytes_t& bytes) {
    std::string path = (directory / name).string();
    write_file(path, bytes);
    return path;
  }
};

TEST_F(Qvr, ListsChecksAndExtracts) {
  std::string rom = write("game.qvr", bzip2_compress(tar_archive({{"main.bs", "print(1)", ""},
                                                                  {"img/", "", ""},
                                                                  {"img/a.rle", std::string(700, 'a'), ""}})));
  run_t ls = run_qvr("ls " + rom);
  EXPECT_EQ(ls.status, 0);
  // Each line is the entry's size, a tab and its name, in archive order. The directory shows 0,
  // and "print(1)" is 8 bytes.
  EXPECT_EQ(ls.out, "8\tmain.bs\n0\timg/\n700\timg/a.rle\n");

  // The container opens; the game inside it is no game (qvr_authoring_test checks games).
  run_t check = run_qvr("check " + rom);
  // Status 2 covers a game with problems as well as a ROM that does not open. Seven hundred 'a'
  // bytes do not form a valid run-length image.
  EXPECT_EQ(check.status, 2);
  // rfind with position 0 returns 0 only when the output begins with this line.
  EXPECT_EQ(check.out.rfind("The ROM opens, but the game has 1 problem:\n", 0), 0u) << check.out;
  EXPECT_NE(check.out.find("img/a.rle: not a valid run-length image\n"), std::string::npos) << check.out;

  run_t cat = run_qvr("cat " + rom + " main.bs");
  EXPECT_EQ(cat.status, 0);
  EXPECT_EQ(cat.out, "print(1)");

  run_t missing = run_qvr("cat " + rom + " main.lua");
  // Status 3 marks an absent entry, apart from 1 for a missing file and 2 for an invalid ROM.
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(missing.out, "Entry not found\n");
}

TEST_F(Qvr, ExplainsWhyARomDoesNotOpen) {
  struct case_t {
    bytes_t file;
    std::string second_line;
  } cases[] = {
      {tar_archive({{"main.bs", "x", ""}}), "not bzip2-compressed"},
      {bzip2_compress(tar_archive({{"main.bs", "x", "00000000001 "}})), "bsdtar --format gnutar"},
      {bzip2_compress(tar_archive({{"main\x01.bs", "x", ""}})), "offset 0x0"},
  };
  for (const case_t& c : cases) {
    // Every case writes to the same broken.qvr, replacing the previous case's file.
    run_t check = run_qvr("check " + write("broken.qvr", c.file));
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.out.rfind("Invalid ROM (corrupted file?)\n", 0), 0u) << check.out;
    EXPECT_NE(check.out.find(c.second_line), std::string::npos) << check.out;
    EXPECT_EQ(run_qvr("ls " + write("broken.qvr", c.file)).status, 2);
  }
}

TEST_F(Qvr, NamesAMissingFileAndPrintsUsage) {
  std::string absent = (directory / "absent.qvr").string();
  for (const char* verb : {"ls ", "check ", "cat "}) {
    // Only "cat " has 'a' as its second character, and cat is the one verb that also needs an
    // entry name.
    run_t run = run_qvr(verb + absent + (verb[1] == 'a' ? " main.bs" : ""));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(absent), std::string::npos) << run.out;
  }
  run_t help = run_qvr("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("qvr ls ROM"), std::string::npos);
  // Running with no arguments exits with 1, while --help exits with 0.
  EXPECT_EQ(run_qvr("").status, 1);
}

}  // namespace
