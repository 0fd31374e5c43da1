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

// Each test gets its own new folder under /tmp, removed again afterwards.
struct FilesTest : ::testing::Test {
  fs::path folder;

  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/qvplay-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing in TearDown.
    fs::remove_all(folder, error);
  }
  std::string path(const std::string& name) const { return (folder / name).string(); }
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes through a temporary stream, which is closed at the end of the statement, so the file is
// complete before the next line runs. Existing contents are replaced.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names in the folder other than `expected`: a temporary file left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted so that the listing can be compared with a sorted literal, whatever order the directory
  // yields.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FilesTest, AWholeFileReplacesTheOldOneWithTheUsualMode) {
  put(path("high.sco"), "old");
  std::string problem;
  ASSERT_TRUE(file_write_whole(path("high.sco"), std::string_view("new"), problem)) << problem;
  EXPECT_EQ(contents(path("high.sco")), "new");
  // umask can only be read by setting it, so it is set to 0 and put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  // A written file must get the mode a plain create would: 0666 less the umask.
  EXPECT_EQ(fs::status(path("high.sco")).permissions(), static_cast<fs::perms>(0666 & ~mask));
  // Only the destination remains, with no temporary file beside it.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"high.sco"});
}

// A link planted where the writer works (the old fixed temporary names, the
// destination itself) never has its target written: the destination's link
// is replaced by the file.
TEST_F(FilesTest, PlantedLinksAreNeverFollowed) {
  put(path("victim"), "precious");
  // Places links at several temporary names a writer might use, all pointing at victim.
  for (const char* name : {"game.sco.tmp", "settings.txt.new", "out.qvr.tmp", ".game.sco.XXXXXX"})
    fs::create_symlink(path("victim"), path(name));
  fs::create_symlink(path("victim"), path("game.sco"));
  std::string problem;
  ASSERT_TRUE(file_write_whole(path("game.sco"), std::string_view("values"), problem)) << problem;
  // The victim keeps its text, so no link was written through, and game.sco is now a regular file.
  EXPECT_EQ(contents(path("victim")), "precious");
  EXPECT_FALSE(fs::is_symlink(path("game.sco")));
  EXPECT_EQ(contents(path("game.sco")), "values");
}

TEST_F(FilesTest, KeepRefusesATakenName) {
  put(path("shot.png"), "first");
  std::string problem;
  // keep fails when the destination exists and leaves that file as it was.
  EXPECT_FALSE(file_write_whole(path("shot.png"), std::string_view("second"), problem, file_exists_t::keep));
  EXPECT_NE(problem.find("exists already"), std::string::npos) << problem;
  EXPECT_EQ(contents(path("shot.png")), "first");
  // problem still holds its text from the refused call, so success here is judged only by the
  // return value.
  EXPECT_TRUE(file_write_whole(path("shot-2.png"), std::string_view("second"), problem, file_exists_t::keep));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"shot-2.png", "shot.png"}));
}

// Files named after the second they were made in: two in one second get two
// names, and a name taken meanwhile (a link planted there too) is passed by.
TEST_F(FilesTest, TakenNamesAreNumbered) {
  put(path("victim"), "precious");
  put(path("shot.png"), "first");
  // shot-2.png is taken by a link, so numbering must pass it by without writing to victim.
  fs::create_symlink(path("victim"), path("shot-2.png"));
  struct {
    std::string name, got;
  } const cases[] = {
      {"shot.png", "shot-3.png"},
      {"shot.png", "shot-4.png"},
      {"capture", "capture"},
      {"capture", "capture-2"},
      {".hidden", ".hidden-2"},
  };
  // Made before the loop so that .hidden is taken from the start.
  put(path(".hidden"), "");
  // shot.png gets its number before the extension (shot-3.png), while .hidden takes the number at
  // its end (.hidden-2). Each file holds its own expected name, so the content check shows it was
  // written under that name.
  for (const auto& c : cases) {
    file_writer_t writer;
    ASSERT_TRUE(file_begin(writer, path(c.name)));
    ASSERT_TRUE(file_write(writer, std::string_view(c.got)));
    ASSERT_TRUE(file_finish_numbered(writer)) << writer.problem;
    EXPECT_EQ(writer.path, path(c.got));
    EXPECT_EQ(contents(path(c.got)), c.got);
  }
  EXPECT_EQ(contents(path("victim")), "precious");
  EXPECT_EQ(contents(path("shot.png")), "first");

  file_writer_t writer;
  ASSERT_TRUE(file_begin(writer, path("shot.png")));
  // With 4 passed, and shot.png, shot-2.png, shot-3.png and shot-4.png all taken, finishing fails.
  EXPECT_FALSE(file_finish_numbered(writer, 4));
  EXPECT_NE(writer.problem.find("exists already"), std::string::npos) << writer.problem;
  // No temporary file remains from any writer, whether finished or refused.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{".hidden", ".hidden-2", "capture", "capture-2", "shot-2.png",
                                                        "shot-3.png", "shot-4.png", "shot.png", "victim"}));
}

TEST_F(FilesTest, AnAbandonedOrFailedWriterLeavesNothingBehind) {
  put(path("game.qsave"), "good save");
  {
    file_writer_t writer;
    ASSERT_TRUE(file_begin(writer, path("game.qsave")));
    ASSERT_TRUE(file_write(writer, std::string_view("half a sa")));
  }  // dropped unfinished
  // Dropping a writer unfinished leaves the old file whole, with no temporary file.
  EXPECT_EQ(contents(path("game.qsave")), "good save");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"game.qsave"});

  std::string problem;
  // A destination whose folders do not exist fails with "cannot write".
  EXPECT_FALSE(file_write_whole(path("missing/folder/x"), std::string_view("x"), problem));
  EXPECT_NE(problem.find("cannot write"), std::string::npos);
}

TEST_F(FilesTest, AHeaderIsFilledInAtTheEnd) {
  file_writer_t writer;
  ASSERT_TRUE(file_begin(writer, path("sound.wav")));
  ASSERT_TRUE(file_write(writer, std::string_view("....data")));
  // Overwrites the first 4 of the 8 bytes written so far.
  ASSERT_TRUE(file_write_at(writer, 0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("RIFF"), 4)));
  // Bytes 6 to 9 would reach past the 8 bytes written, and this write fails.
  EXPECT_FALSE(file_write_at(writer, 6, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("RIFF"), 4)));
  EXPECT_FALSE(file_finish(writer));  // the failed write spoils the file
  // After the failed finish, no destination file exists.
  EXPECT_FALSE(fs::exists(path("sound.wav")));
}

// A full disk, as a file size limit makes it: the write fails, the previous
// file stays whole and no temporary file is left.
TEST_F(FilesTest, AFullDiskKeepsThePreviousFile) {
  // The old file is 777 bytes, larger than the 500-byte limit set below, and it must stay as it is
  // on disk.
  put(path("game.sco"), std::string(777, 'v'));
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write over the limit fail with an error instead of ending the
  // process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 500;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string problem;
  const bool written = file_write_whole(path("game.sco"), std::string(777, 'n'), problem);
  // The limit and the signal handling are restored straight after the one write, before any check
  // runs.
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
  // Mounting usually needs root, so the test is skipped when the mount fails.
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  put(disk / "game.qsave", "good save");
  std::string problem;
  // 256 KiB cannot fit in a 64 KiB file system, so the write runs out of space.
  const bool written = file_write_whole((disk / "game.qsave").string(), std::string(256 * 1024, 's'), problem);
  // The listing and the old contents are read before unmounting, because afterwards the path shows
  // the empty folder underneath.
  const std::vector<std::string> left = names_in(disk);
  const std::string kept = contents(disk / "game.qsave");
  umount(disk.c_str());
  EXPECT_FALSE(written);
  EXPECT_NE(problem.find("No space left"), std::string::npos) << problem;
  EXPECT_EQ(kept, "good save");
  EXPECT_EQ(left, std::vector<std::string>{"game.qsave"});
}

// A folder is made beside its place, or inside it when it is an existing
// empty folder (given with a trailing slash, or "."), and appears whole.
TEST_F(FilesTest, AFolderAppearsWhole) {
  const std::string_view text("values");
  // Uses EXPECT rather than ASSERT, so a failing step still lets the remaining steps run and
  // report.
  const auto make = [&](const std::string& target) {
    folder_writer_t writer;
    EXPECT_TRUE(folder_begin(writer, target)) << writer.problem;
    EXPECT_TRUE(folder_write(writer, "main.lua", text)) << writer.problem;
    EXPECT_TRUE(folder_write(writer, "menu/game.png", text)) << writer.problem;
    EXPECT_TRUE(folder_finish(writer)) << writer.problem;
  };
  fs::create_directory(path("empty"));
  fs::create_directory(path("dot"));
  // There are three targets: a path whose parent folders do not exist yet, an existing empty
  // folder given with a trailing slash, and "." after moving into an empty folder.
  make(path("new/nested/game"));
  make(path("empty/"));
  const fs::path started = fs::current_path();
  fs::current_path(path("dot"));
  make(".");
  // The working directory is process-wide, so it is put back at once.
  fs::current_path(started);
  const mode_t mask = umask(0);
  umask(mask);
  for (const char* made : {"new/nested/game", "empty", "dot"}) {
    EXPECT_EQ(names_in(path(made)), (std::vector<std::string>{"main.lua", "menu"})) << made;
    EXPECT_EQ(contents(path(made) + "/menu/game.png"), "values") << made;
    // Folders made inside the target get 0777 less the umask.
    EXPECT_EQ(fs::status(path(made) + "/menu").permissions(), static_cast<fs::perms>(0777 & ~mask)) << made;
  }
  EXPECT_EQ(fs::status(path("new/nested/game")).permissions(), static_cast<fs::perms>(0777 & ~mask));
  // Nothing is left beside the new folder, not even a temporary folder.
  EXPECT_EQ(names_in(path("new/nested")), std::vector<std::string>{"game"});
}

// A taken place is refused, and a link there never followed.
TEST_F(FilesTest, AFolderIsNotMadeOverAnything) {
  put(path("victim"), "precious");
  fs::create_directory(path("full"));
  put(path("full/kept"), "kept");
  put(path("file"), "a file");
  fs::create_symlink(path("victim"), path("link"));
  // A dangling link is refused too, even though nothing exists at its target.
  fs::create_symlink(path("nothing"), path("dangling"));
  for (const char* name : {"full", "file", "link", "dangling", "full/"}) {
    folder_writer_t writer;
    EXPECT_FALSE(folder_begin(writer, path(name))) << name;
    EXPECT_NE(writer.problem.find("already exists and is not an empty folder"), std::string::npos) << writer.problem;
    // A writer whose begin failed refuses writes as well.
    EXPECT_FALSE(folder_write(writer, "main.lua", std::string_view("x")));
  }
  EXPECT_EQ(contents(path("victim")), "precious");
  // Nothing new appears in the test folder, and nothing is added inside full.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"dangling", "file", "full", "link", "victim"}));
  EXPECT_EQ(names_in(path("full")), std::vector<std::string>{"kept"});
}

// A failed or abandoned folder leaves nothing: not its files, its temporary
// folder, nor the folders made above it; an existing empty folder stays empty.
TEST_F(FilesTest, AFailedFolderLeavesNothing) {
  fs::create_directory(path("empty"));
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 500;
  // One target's parent folder does not exist yet; the other is an existing empty folder given
  // with a trailing slash.
  for (const char* target : {"above/game", "empty/"}) {
    folder_writer_t writer;
    ASSERT_TRUE(folder_begin(writer, path(target))) << writer.problem;
    // 100 bytes fit under the 500-byte limit set next; the later 777 bytes do not.
    EXPECT_TRUE(folder_write(writer, "sub/small", std::string(100, 's')));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_FALSE(folder_write(writer, "large", std::string(777, 'l')));
    setrlimit(RLIMIT_FSIZE, &saved);
    // Trailing slashes are dropped before /large is added, so ".../empty/" becomes ".../empty".
    EXPECT_EQ(writer.problem, "cannot write " + path(target).substr(0, path(target).find_last_not_of('/') + 1) +
                                  "/large: File too large");
    EXPECT_FALSE(folder_finish(writer));
  }
  // SIGXFSZ handling is put back only after both targets are done.
  std::signal(SIGXFSZ, previous);
  {
    folder_writer_t dropped;
    // This writer is begun and written to but never finished, then dropped at the end of the
    // block.
    ASSERT_TRUE(folder_begin(dropped, path("dropped/game")));
    ASSERT_TRUE(folder_write(dropped, "main.lua", std::string_view("x")));
  }
  // Neither "above", "dropped" nor any temporary folder remains.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"empty"});
  EXPECT_TRUE(fs::is_empty(path("empty")));
}

TEST_F(FilesTest, OnlyPlainFilesOfABoundedSizeAreRead) {
  put(path("record"), "# qvplay record\n");
  std::string text, problem;
  ASSERT_TRUE(file_read_whole(path("record"), 100, text, problem)) << problem;
  EXPECT_EQ(text, "# qvplay record\n");

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // A link to /dev/zero, a character device that yields zeros without end.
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
  // "record" is 16 bytes, over the 10-byte limit, and the empty name gives the test folder itself.
  for (const auto& c : cases) {
    EXPECT_FALSE(file_read_whole(path(c.name), c.limit, text, problem)) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
  }
  bool missing = false;
  // The optional flag is set when the file does not exist.
  EXPECT_FALSE(file_read_whole(path("nothing"), 100, text, problem, &missing));
  EXPECT_TRUE(missing);

  // A file's start is read whatever follows it.
  std::vector<uint8_t> start;
  ASSERT_TRUE(file_read_start(path("record"), 5, start, problem)) << problem;
  EXPECT_EQ(std::string(start.begin(), start.end()), "# qvp");
  // A FIFO is refused here as well.
  EXPECT_FALSE(file_read_start(path("fifo"), 5, start, problem));
}

TEST(FileSizeText, ReadsAsPeopleSayIt) {
  // 16 << 20 is 16777216 bytes, shown as 16 MiB, and 64 << 10 is 65536, shown as 64 KiB. 777 stays
  // in bytes, and 1 takes the singular.
  EXPECT_EQ(file_size_text(16u << 20), "16 MiB");
  EXPECT_EQ(file_size_text(777), "777 bytes");
  EXPECT_EQ(file_size_text(64u << 10), "64 KiB");
  EXPECT_EQ(file_size_text(1), "1 byte");
}

}  // namespace
