// ROM files written by the archivers people actually use: each case builds an
// archive with a real tool at test time and opens it through qvrom_load_file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "rom/qvrom.h"
#include "rom/rom_file.h"
#include "tests/support/tar_builder.h"

namespace fs = std::filesystem;

namespace {

struct member_file_t {
  std::string name;  // relative path, as the archivers store it
  bytes_t contents;
};

// Big enough that pbzip2 with 100 KB blocks writes several streams.
constexpr size_t BIG_MEMBER_SIZE = 300 * 1024;

std::vector<member_file_t> make_member_files() {
  bytes_t picture;
  for (int i = 0; i < 700; ++i) picture.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0 : 255 - i % 256));
  bytes_t block(512);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  bytes_t odd(1000, 'x');
  odd.front() = 'A';
  odd.back() = 'Z';
  bytes_t big(BIG_MEMBER_SIZE);
  std::mt19937 random(20240601);
  for (auto& byte : big) byte = static_cast<uint8_t>(random());
  return {
      {"main.bs", bytes_of("function init()\n  screen(0)\nend\n")},
      {"img/pic.rle", picture},
      {"empty.dat", {}},
      {"block.bin", block},
      {"odd.bin", odd},
      {"big.bin", big},
  };
}

std::string file_list(const std::vector<member_file_t>& files) {
  std::string list;
  for (const auto& file : files) list += " " + file.name;
  return list;
}

bool tool_installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Whole bzip2 streams in a file: each starts with "BZh", the level digit and
// the first block's magic 0x314159265359 ("1AY&SY").
int count_bzip2_streams(const bytes_t& file) {
  static const std::string magic = "1AY&SY";
  int streams = 0;
  for (size_t i = 0; i + 10 <= file.size(); ++i) {
    if (file[i] == 'B' && file[i + 1] == 'Z' && file[i + 2] == 'h' && file[i + 3] >= '1' &&
        file[i + 3] <= '9' && std::equal(magic.begin(), magic.end(), file.begin() + i + 4))
      ++streams;
  }
  return streams;
}

struct interop_case_t {
  const char* label;
  std::vector<std::string> tools;
  // Runs in the directory holding the member files, with $FILES the member
  // list, $TAR a scratch path and $ROM the ROM file to write.
  std::string command;
  int result;  // what qvrom_load_file must give
  int min_streams = 1;  // 0: the ROM file is not bzip2
};

void PrintTo(const interop_case_t& c, std::ostream* out) { *out << c.label; }

std::string gnu_tar(const std::string& format) {
  return "tar --format=" + format + " -cf \"$TAR\" $FILES && bzip2 -c \"$TAR\" > \"$ROM\"";
}

const std::string python_tar =
    "python3 -c 'import sys, tarfile\n"
    "with tarfile.open(sys.argv[1], sys.argv[2]) as t:\n"
    "    [t.add(f) for f in sys.argv[3:]]' ";

const interop_case_t interop_cases[] = {
    {"gnu_tar_v7", {"tar", "bzip2"}, gnu_tar("v7"), QVROM_OK},
    {"gnu_tar_oldgnu", {"tar", "bzip2"}, gnu_tar("oldgnu"), QVROM_OK},
    {"gnu_tar_gnu", {"tar", "bzip2"}, gnu_tar("gnu"), QVROM_OK},
    {"gnu_tar_ustar", {"tar", "bzip2"}, gnu_tar("ustar"), QVROM_OK},
    // Its pax extended headers ("PaxHeaders/...") are members like any other.
    {"gnu_tar_posix", {"tar", "bzip2"}, gnu_tar("posix"), QVROM_OK},
    {"python_tarfile", {"python3", "bzip2"},
     python_tar + "\"$TAR\" w $FILES && bzip2 -c \"$TAR\" > \"$ROM\"", QVROM_OK},
    {"python_tarfile_bz2", {"python3", "bzip2"}, python_tar + "\"$ROM\" w:bz2 $FILES", QVROM_OK},
    // bsdtar ends its size fields with a space, which the container refuses.
    {"bsdtar_default", {"bsdtar", "bzip2"},
     "bsdtar -cf \"$TAR\" $FILES && bzip2 -c \"$TAR\" > \"$ROM\"", QVROM_INVALID},
    {"bsdtar_gnutar", {"bsdtar", "bzip2"},
     "bsdtar --format gnutar -cf \"$TAR\" $FILES && bzip2 -c \"$TAR\" > \"$ROM\"", QVROM_OK},
    // 100 KB blocks: one bzip2 stream per block, concatenated.
    {"pbzip2_streams", {"tar", "pbzip2", "bzip2"},
     "tar --format=gnu -cf \"$TAR\" $FILES && pbzip2 -b1 -c \"$TAR\" > \"$ROM\"", QVROM_OK, 3},
    // Not bzip2 at all: reads as nothing.
    {"plain_tar", {"tar"}, "tar --format=gnu -cf \"$ROM\" $FILES", QVROM_INVALID, 0},
};

class RomArchiver : public testing::TestWithParam<interop_case_t> {
 protected:
  static void SetUpTestSuite() {
    std::random_device seed;
    root_ = fs::temp_directory_path() /
            ("qvplay-interop-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
    files_ = make_member_files();
    for (const auto& file : files_) {
      fs::path path = root_ / "members" / file.name;
      fs::create_directories(path.parent_path());
      write_file(path.string(), file.contents);
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void TearDown() override {
    if (opened_) qvrom_destroy(&rom_);
  }

  static fs::path root_;
  static std::vector<member_file_t> files_;
  rom_image_t image_;  // borrowed by rom_ until TearDown destroys it
  qvrom_t rom_{};
  bool opened_ = false;
};

fs::path RomArchiver::root_;
std::vector<member_file_t> RomArchiver::files_;

TEST_P(RomArchiver, OpensWhatTheToolWrites) {
  const interop_case_t& c = GetParam();
  for (const auto& tool : c.tools)
    ASSERT_TRUE(tool_installed(tool)) << tool << " is not installed; scripts/setup installs it";

  const fs::path tar = root_ / (std::string(c.label) + ".tar");
  const fs::path rom = root_ / (std::string(c.label) + ".rom");
  const std::string command = "cd '" + (root_ / "members").string() + "' && FILES='" +
                              file_list(files_) + "' TAR='" + tar.string() + "' ROM='" +
                              rom.string() + "' && " + c.command;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const int streams = count_bzip2_streams(read_file(rom));
  if (c.min_streams == 0)
    ASSERT_EQ(streams, 0);
  else
    ASSERT_GE(streams, c.min_streams) << "the tool wrote fewer bzip2 streams than the case is about";

  qvrom_load_t load = qvrom_load_file(&rom_, rom.c_str(), image_);
  opened_ = load.result == QVROM_OK;
  ASSERT_TRUE(load.file_opened);
  ASSERT_EQ(load.result, c.result) << load.problem;
  if (c.min_streams == 0) {
    EXPECT_EQ(load.size, 0u);
  } else {
    // The whole archive was read, every stream of it.
    ASSERT_EQ(std::system(("bzip2 -dc '" + rom.string() + "' > '" + tar.string() + "'").c_str()), 0);
    EXPECT_EQ(load.size, fs::file_size(tar));
  }
  if (c.result != QVROM_OK) {
    EXPECT_FALSE(load.problem.empty());
    return;
  }
  EXPECT_TRUE(load.problem.empty()) << load.problem;

  for (const auto& file : files_) {
    SCOPED_TRACE(file.name);
    qvrom_entry_t entry{};
    ASSERT_EQ(rom_.find(&entry, &rom_, file.name.c_str()), QVROM_OK);
    EXPECT_EQ(qvrom_entry_name(entry), file.name);
    ASSERT_EQ(entry.size, file.contents.size());
    // In place: the handle borrows the image buffer.
    EXPECT_TRUE(entry.data >= image_.data() && entry.data + entry.size <= image_.data() + load.size);
    EXPECT_TRUE(std::equal(file.contents.begin(), file.contents.end(), entry.data));
  }

  static int members;
  members = 0;
  rom_.iterate(&rom_, [](const qvrom_entry_t*, qvrom_t*) { return ++members, 1; });
  EXPECT_GE(members, static_cast<int>(files_.size()));
}

INSTANTIATE_TEST_SUITE_P(interop, RomArchiver, testing::ValuesIn(interop_cases),
                         [](const testing::TestParamInfo<interop_case_t>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
