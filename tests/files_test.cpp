// Files written whole or not at all, and read only when plain and bounded.
#include "files/files.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct FilesTest : ::testing::Test {
  fs::path folder;

  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array
    // rather than a string literal; the folder then takes the name it ended up with.
    char pattern[] = "/tmp/qvplay-files-XXXXXX";
    // An ASSERT in SetUp stops the test before its body runs, so no test works in a folder that
    // was never made.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code error;
    // The error_code overload keeps TearDown from throwing when the removal fails, for example
    // after a test has left something behind.
    fs::remove_all(folder, error);
  }
  // An empty name gives the folder itself, with a trailing separator; the "it is a folder" read
  // case relies on that.
  std::string path(const std::string& name) const { return (folder / name).string(); }
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line runs.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names in the folder other than `expected`: a temporary file left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted, so that comparisons with the expected name lists do not depend on the order in which
  // directory entries come back.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FilesTest, AWholeFileReplacesTheOldOneWithTheUsualMode) {
  put(path("high.sco"), "old");
  std::string problem;
  ASSERT_TRUE(file_write_whole(path("high.sco"), std::string_view("new"), problem)) << problem;
  EXPECT_EQ(contents(path("high.sco")), "new");
  // umask cannot be queried without being set: setting 0 returns the old mask, and the next line
  // puts it back at once. With a mask of 022, the expected mode is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(path("high.sco")).permissions(), static_cast<fs::perms>(0666 & ~mask));
  // Only the destination is left, so the write left no temporary file behind.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"high.sco"});
}

// A link planted where the writer works (the old fixed temporary names, the
// destination itself) never has its target written: the destination's link
// is replaced by the file.
TEST_F(FilesTest, PlantedLinksAreNeverFollowed) {
  put(path("victim"), "precious");
  for (const char* name : {"game.sco.tmp", "settings.txt.new", "out.qvr.tmp", ".game.sco.XXXXXX"})
    fs::create_symlink(path("victim"), path(name));
  fs::create_symlink(path("victim"), path("game.sco"));
  std::string problem;
  ASSERT_TRUE(file_write_whole(path("game.sco"), std::string_view("values"), problem)) << problem;
  EXPECT_EQ(contents(path("victim")), "precious");
  // The link at the destination was replaced by a plain file rather than written through.
  EXPECT_FALSE(fs::is_symlink(path("game.sco")));
  EXPECT_EQ(contents(path("game.sco")), "values");
}

TEST_F(FilesTest, KeepRefusesATakenName) {
  put(path("shot.png"), "first");
  std::string problem;
  // With keep, a destination that exists already is refused, the reason is named in problem, and
  // the old contents stay.
  EXPECT_FALSE(file_write_whole(path("shot.png"), std::string_view("second"), problem, file_exists_t::keep));
  EXPECT_NE(problem.find("exists already"), std::string::npos) << problem;
  EXPECT_EQ(contents(path("shot.png")), "first");
  // The same mode succeeds for a name that is still free.
  EXPECT_TRUE(file_write_whole(path("shot-2.png"), std::string_view("second"), problem, file_exists_t::keep));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"shot-2.png", "shot.png"}));
}

TEST_F(FilesTest, AnAbandonedOrFailedWriterLeavesNothingBehind) {
  put(path("game.qsave"), "good save");
  {
    file_writer_t writer;
    ASSERT_TRUE(file_begin(writer, path("game.qsave")));
    ASSERT_TRUE(file_write(writer, std::string_view("half a sa")));
  }  // dropped unfinished
  EXPECT_EQ(contents(path("game.qsave")), "good save");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"game.qsave"});

  std::string problem;
  // A missing parent folder makes the write fail, with "cannot write" in the problem.
  EXPECT_FALSE(file_write_whole(path("missing/folder/x"), std::string_view("x"), problem));
  EXPECT_NE(problem.find("cannot write"), std::string::npos);
}

TEST_F(FilesTest, AHeaderIsFilledInAtTheEnd) {
  file_writer_t writer;
  ASSERT_TRUE(file_begin(writer, path("sound.wav")));
  ASSERT_TRUE(file_write(writer, std::string_view("....data")));
  // Patching the first 4 bytes fits within the 8 already written.
  ASSERT_TRUE(file_write_at(writer, 0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("RIFF"), 4)));
  // Offset 6 plus 4 bytes would end at 10, past the 8 bytes written, so the patch is refused.
  EXPECT_FALSE(file_write_at(writer, 6, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("RIFF"), 4)));
  EXPECT_FALSE(file_finish(writer));  // the failed write spoils the file
  // After the failed finish the destination never appears.
  EXPECT_FALSE(fs::exists(path("sound.wav")));
}

// A full disk, as a file size limit makes it: the write fails, the previous
// file stays whole and no temporary file is left.
TEST_F(FilesTest, AFullDiskKeepsThePreviousFile) {
  put(path("game.sco"), std::string(777, 'v'));
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the size limit; ignoring it makes the
  // write simply fail instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 500 bytes is below the 777 the new file needs, so the write must fail partway.
  small.rlim_cur = 500;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string problem;
  const bool written = file_write_whole(path("game.sco"), std::string(777, 'n'), problem);
  // The limit and the signal are restored straight after the call, before any check, so that later
  // tests do not run under them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_NE(problem.find("cannot write"), std::string::npos);
  EXPECT_EQ(contents(path("game.sco")), std::string(777, 'v'));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"game.sco"});
}

// The same on a real full file system: a small tmpfs, where this process may
// mount one (as root); skipped elsewhere.
TEST_F(FilesTest, AFullFileSystemKeepsThePreviousFile) {
  const fs::path disk = folder / "disk";
  fs::create_directory(disk);
  // Mounting needs privilege. 64 KiB cannot hold the 256 KiB written below, so the write runs out
  // of space.
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  put(disk / "game.qsave", "good save");
  std::string problem;
  const bool written = file_write_whole((disk / "game.qsave").string(), std::string(256 * 1024, 's'), problem);
  // The state is taken while the tmpfs is still mounted, because unmounting it discards its files.
  const std::vector<std::string> left = names_in(disk);
  const std::string kept = contents(disk / "game.qsave");
  umount(disk.c_str());
  EXPECT_FALSE(written);
  EXPECT_NE(problem.find("No space left"), std::string::npos) << problem;
  EXPECT_EQ(kept, "good save");
  EXPECT_EQ(left, std::vector<std::string>{"game.qsave"});
}

TEST_F(FilesTest, OnlyPlainFilesOfABoundedSizeAreRead) {
  put(path("record"), "# qvplay record\n");
  std::string text, problem;
  // A limit of 100 is above the record's 16 bytes, so it is read whole.
  ASSERT_TRUE(file_read_whole(path("record"), 100, text, problem)) << problem;
  EXPECT_EQ(text, "# qvplay record\n");

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero"));
  struct {
    std::string name;
    uint64_t limit;
    const char* problem;
  } const cases[] = {
      {"fifo", 100, "not a regular file"},  // and it does not block
      {"zero", 100, "not a regular file"},
      {"record", 10, "larger than 10 bytes"},
      {"", 100, "it is a folder"},
  };
  for (const auto& c : cases) {
    // In the record case, the limit of 10 is below its 16 bytes.
    EXPECT_FALSE(file_read_whole(path(c.name), c.limit, text, problem)) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
  }
  bool missing = false;
  EXPECT_FALSE(file_read_whole(path("nothing"), 100, text, problem, &missing));
  // missing is set only for a file that does not exist, telling it apart from the other failures.
  EXPECT_TRUE(missing);

  // A file's start is read whatever follows it.
  std::vector<uint8_t> start;
  ASSERT_TRUE(file_read_start(path("record"), 5, start, problem)) << problem;
  EXPECT_EQ(std::string(start.begin(), start.end()), "# qvp");
  // The start of a file is refused for a fifo too, as it is for a whole read.
  EXPECT_FALSE(file_read_start(path("fifo"), 5, start, problem));
}

TEST(FileSizeText, ReadsAsPeopleSayIt) {
  // 16u << 20 is exactly 16 MiB and 64u << 10 exactly 64 KiB, so both print as whole units, while
  // 1 takes the singular.
  EXPECT_EQ(file_size_text(16u << 20), "16 MiB");
  EXPECT_EQ(file_size_text(777), "777 bytes");
  EXPECT_EQ(file_size_text(64u << 10), "64 KiB");
  EXPECT_EQ(file_size_text(1), "1 byte");
}

}  // namespace
