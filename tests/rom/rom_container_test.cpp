// The ROM container: validation edge cases, lookup and walking, ownership of
// the buffer, and reading ROM files through the bzip2 reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rom/qvrom.h"
#include "rom/rom_file.h"
#include "tests/support/tar_builder.h"

namespace {

// Runs qvrom_init on the bytes with the given flags and returns its code, destroying the handle
// only on success, since a failed init leaves nothing to free (FailureLeavesHandleUntouched checks
// that it writes nothing).
int open_result(bytes_t image, uint32_t flags = 0) {
  qvrom_t rom{};
  int result = qvrom_init(&rom, image.data(), image.size(), flags);
  if (result == QVROM_OK) qvrom_destroy(&rom);
  return result;
}

// An empty size_field is passed through to tar_archive as it stands; the validation cases pass
// their own twelve bytes to test how the size field is parsed.
bytes_t one_member(const std::string& name, const std::string& contents, const std::string& size_field = "") {
  return tar_archive({{name, contents, size_field}});
}

// An archive of nothing but count 512-byte zero blocks: two of them form the smallest archive init
// accepts, while one is refused.
bytes_t zero_blocks(int count) {
  bytes_t archive;
  tar_append_zero_blocks(archive, count);
  return archive;
}

// One row of the parameterised validation test: a label, the archive bytes and the code qvrom_init
// must return, where 0 accepts and -1 marks an invalid ROM.
struct validation_case_t {
  const char* what;
  bytes_t image;
  int expected;
};

// Lets gtest print a failing case by its label instead of dumping the archive's bytes.
void PrintTo(const validation_case_t& c, std::ostream* out) { *out << c.what; }

class Validation : public testing::TestWithParam<validation_case_t> {};

// Each archive is opened twice, in place and with QVROM_COPY_DATA, and both must give the same
// code, so copying never changes what is accepted.
TEST_P(Validation, GivesTheExpectedCode) {
  EXPECT_EQ(open_result(GetParam().image), GetParam().expected);
  EXPECT_EQ(open_result(GetParam().image, QVROM_COPY_DATA), GetParam().expected);
}

// One member, "abc" padded to a block, and no end blocks: the walk runs off the buffer's end,
// which must be refused.
bytes_t without_end_blocks() {
  bytes_t archive;
  tar_append(archive, {"main.bs", "abc", ""});
  return archive;
}

// A single end block after the member is still refused; init needs two.
bytes_t with_one_end_block() {
  bytes_t archive = without_end_blocks();
  tar_append_zero_blocks(archive, 1);
  return archive;
}

// Appends zero_blocks end blocks and then sets one byte: where 0 picks the archive's last byte.
// With 3 blocks the header is 0–511, the contents 512–1023 and the end blocks start at 1024, so
// 1024 + 5 lies in the first end block (refused), while the last byte of the third block lies past
// the two that end the archive (accepted).
bytes_t with_trailing(int zero_blocks, uint8_t last_block_byte, size_t where) {
  bytes_t archive = without_end_blocks();
  tar_append_zero_blocks(archive, zero_blocks);
  archive[where == 0 ? archive.size() - 1 : where] = last_block_byte;
  return archive;
}

// Two whole blocks of '1', so name and size field alike are digits with no terminator.
bytes_t digits_to_the_end() {
  // A size field whose digits never end: the parse must stop at the buffer's end.
  bytes_t archive(1024, '1');
  return archive;
}

bytes_t name_of(std::string name) { return one_member(name, "x"); }

// The member name sits at offset 0, so the image's first bytes are "BZh0", which init takes for
// bzip2 and then fails to decode, giving -1.
bytes_t bzip2_header_then_tar() {
  // An uncompressed archive that happens to start like bzip2 is still bzip2.
  return one_member("BZh0abc", "x");
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Validation,
    testing::Values(
        validation_case_t{"empty", {}, -1},
        validation_case_t{"not whole blocks", bytes_t(1000, 0), -1},
        validation_case_t{"one zero block", zero_blocks(1), -1},
        validation_case_t{"two zero blocks", zero_blocks(2), 0},
        validation_case_t{"contents end at the buffer's end", without_end_blocks(), -1},
        validation_case_t{"one end block only", with_one_end_block(), -1},
        validation_case_t{"last block not zero", with_trailing(3, 0xff, 0), 0},
        validation_case_t{"end block not zero", with_trailing(3, 0xff, 1024 + 5), -1},
        validation_case_t{"eleven digits and NUL", one_member("a", "abc", "00000000003" + std::string(1, '\0')), 0},
        validation_case_t{"eleven digits and space", one_member("a", "abc", "00000000003 "), -1},
        validation_case_t{"leading blanks", one_member("a", "abc", "   3" + std::string(1, '\0')), 0},
        validation_case_t{"empty size field", one_member("a", "", std::string(12, '\0')), 0},
        validation_case_t{"blanks without digits", one_member("a", "", "   " + std::string(1, '\0')), -1},
        validation_case_t{"sign without digits", one_member("a", "", "+" + std::string(1, '\0')), -1},
        validation_case_t{"negative size", one_member("a", "", "-1" + std::string(1, '\0')), -1},
        validation_case_t{"minus zero", one_member("a", "", "-0" + std::string(1, '\0')), 0},
        validation_case_t{"size past the end", one_member("a", "abc", "77777777777" + std::string(1, '\0')), -1},
        validation_case_t{"digits running to the buffer's end", digits_to_the_end(), -1},
        validation_case_t{"name byte 31", name_of("a\x1f"), -1},
        validation_case_t{"name byte 128", name_of("a\x80"), -1},
        validation_case_t{"name byte 127", name_of("a\x7f"), 0},
        validation_case_t{"name of 100 bytes", name_of(std::string(100, 'n')), 0},
        validation_case_t{"bzip2 magic that does not decode", bzip2_header_then_tar(), -1},
        validation_case_t{"bzip2 of a valid archive", bzip2_compress(one_member("a", "abc")), 0},
        validation_case_t{"bzip2 of an invalid archive", bzip2_compress(bytes_t(512, 0)), -1}),
    [](const testing::TestParamInfo<validation_case_t>& info) {
      // gtest allows only letters, digits and underscores in parameter names, so every other
      // character of the label becomes '_'.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Each cut-off stream, down to 10 bytes, must end with -1 rather than block waiting for more
// input.
TEST(Validation, TruncatedBzip2FailsInsteadOfWaitingForInput) {
  bytes_t compressed = bzip2_compress(one_member("a", std::string(5000, 'q')));
  for (size_t keep : {compressed.size() - 1, compressed.size() / 2, size_t{10}}) {
    bytes_t truncated(compressed.begin(), compressed.begin() + keep);
    EXPECT_EQ(open_result(truncated), -1) << keep;
  }
}

// A stream of QVROM_IMAGE_LIMIT + 1 zero bytes compresses small; the limit is checked on the
// decoded size, and qvrom_explain states it.
TEST(Validation, Bzip2BeyondTheImageLimitIsRefused) {
  bytes_t bomb = bzip2_compress(bytes_t(QVROM_IMAGE_LIMIT + 1, 0));
  EXPECT_EQ(open_result(bomb), -1);
  EXPECT_NE(qvrom_explain(bomb).find("more than 64 MiB"), std::string::npos);
}

// Every byte of the handle starts as 0xab, so any field a failed init wrote would show in the
// memcmp.
TEST(Validation, FailureLeavesHandleUntouched) {
  qvrom_t rom;
  std::memset(&rom, 0xab, sizeof rom);
  qvrom_t before = rom;
  bytes_t image = zero_blocks(1);
  EXPECT_EQ(qvrom_init(&rom, image.data(), image.size(), 0), -1);
  EXPECT_EQ(std::memcmp(&rom, &before, sizeof rom), 0);
}

// Collects the members that a walk visits, stopping after `limit`.
struct walk_log_t {
  // Names in the order the walk visits them; limit is how many may be logged before the callback
  // asks the walk to stop.
  std::vector<std::string> names;
  size_t limit = SIZE_MAX;
};
// The walk callback receives only the entry and the handle, so the log it fills is reached through
// this global, which each test points at its own log.
walk_log_t* walk_log;

// Returns nonzero while fewer than limit names are logged; with limit 2 it returns 0 on the second
// call, and the walk visits no more. The value written to user1 is read back after a later find.
int log_member(const qvrom_entry_t* entry, qvrom_t*) {
  walk_log->names.emplace_back(qvrom_entry_name(*entry));
  *entry->user1 = 7;  // the words are the caller's to write
  return walk_log->names.size() < walk_log->limit;
}

// A member, a directory, a two-block member, a duplicate name and a name filling all 100 bytes of
// the tar name field, so it has no terminating NUL.
TEST(Lookup, FindsWalksAndStopsEarly) {
  std::string long_name(100, 'L');
  bytes_t image = tar_archive({{"main.bs", "first", ""},
                               {"dir/", "", ""},
                               {"img/a.rle", std::string(600, 'i'), ""},
                               {"main.bs", "second", ""},
                               {long_name, "long", ""}});
  qvrom_t rom{};
  ASSERT_EQ(qvrom_init(&rom, image.data(), image.size(), 0), 0);

  qvrom_entry_t entry{};
  ASSERT_EQ(rom.find(&entry, &rom, "main.bs"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.size), "first");
  // In place, the contents lie right after the member's 512-byte header, inside the caller's
  // buffer.
  EXPECT_EQ(entry.data, image.data() + 512);
  EXPECT_EQ(*entry.user1, 0u);
  EXPECT_EQ(*entry.user2, 0u);

  ASSERT_EQ(rom.find(&entry, &rom, "img/a.rle"), 0);
  EXPECT_EQ(entry.size, 600u);
  ASSERT_EQ(rom.find(&entry, &rom, long_name.c_str()), 0);
  EXPECT_EQ(qvrom_entry_name(entry), long_name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.size), "long");

  qvrom_entry_t unchanged = entry;
  // Lookups are exact and case-sensitive: no case folding, no base name, no prefix, no empty name,
  // and "dir" does not match "dir/"; a failed find must leave entry as it was.
  for (const char* missing : {"MAIN.BS", "a.rle", "img/a.rl", "", "dir"})
    EXPECT_EQ(rom.find(&entry, &rom, missing), -3) << missing;
  EXPECT_EQ(std::memcmp(&entry, &unchanged, sizeof entry), 0);

  walk_log_t log;
  walk_log = &log;
  rom.iterate(&rom, log_member);
  // The walk visits every member in archive order, the directory and both main.bs included, while
  // find returned the first main.bs.
  EXPECT_EQ(log.names, (std::vector<std::string>{"main.bs", "dir/", "img/a.rle", "main.bs", long_name}));
  log = {{}, 2};
  rom.iterate(&rom, log_member);
  EXPECT_EQ(log.names.size(), 2u);
  ASSERT_EQ(rom.find(&entry, &rom, "main.bs"), 0);
  EXPECT_EQ(*entry.user1, 7u);
  qvrom_destroy(&rom);
}

// Two zero blocks make a valid archive with no members: find gives -3 and the callback is never
// called.
TEST(Lookup, EmptyArchiveFindsNothingAndNeverCallsBack) {
  bytes_t image = zero_blocks(2);
  qvrom_t rom{};
  ASSERT_EQ(qvrom_init(&rom, image.data(), image.size(), 0), 0);
  qvrom_entry_t entry{};
  EXPECT_EQ(rom.find(&entry, &rom, "main.bs"), -3);
  walk_log_t log;
  walk_log = &log;
  rom.iterate(&rom, log_member);
  EXPECT_TRUE(log.names.empty());
  qvrom_destroy(&rom);
}

// Pax extended headers are told by their type flag alone; they stay members
// that the walk visits and find finds.
TEST(Lookup, TellsPaxExtendedHeadersByTheirTypeFlag) {
  // 'x' and 'g' are the pax per-file and global extended-header type flags; the others are
  // ordinary file, old-style file, directory and GNU long-name flags.
  struct {
    char type_flag;
    bool extended_header;
  } cases[] = {{'x', true}, {'g', true}, {'0', false}, {'\0', false}, {'5', false}, {'L', false}};
  std::vector<tar_member_t> members;
  for (size_t i = 0; i < std::size(cases); ++i) members.push_back({"PaxHeaders/m" + std::to_string(i), "k=v\n", ""});
  bytes_t image = tar_archive(members);
  // One block of header and one of contents per member.
  for (size_t i = 0; i < std::size(cases); ++i) image[1024 * i + 156] = static_cast<uint8_t>(cases[i].type_flag);
  qvrom_t rom{};
  ASSERT_EQ(qvrom_init(&rom, image.data(), image.size(), 0), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    qvrom_entry_t entry{};
    ASSERT_EQ(rom.find(&entry, &rom, members[i].name.c_str()), 0);
    EXPECT_EQ(qvrom_entry_is_extended_header(entry), cases[i].extended_header) << "type flag " << cases[i].type_flag;
  }
  walk_log_t log;
  walk_log = &log;
  rom.iterate(&rom, log_member);
  EXPECT_EQ(log.names.size(), std::size(cases));
  qvrom_destroy(&rom);
}

// An archive whose per-member words hold non-zero bytes, to see what init writes.
bytes_t with_user_words_set() {
  bytes_t image = tar_archive({{"a", "abc", ""}, {"b", std::string(700, 'b'), ""}});
  // Both headers sit at 0 and 1024 because "abc" takes a single block; bytes 260–267 of each are
  // the per-member words that init writes.
  for (size_t header : {size_t{0}, size_t{1024}}) std::memset(image.data() + header + 260, 0x5a, 8);
  return image;
}

// In place, init zeroes the sixteen bytes of user words and leaves every other byte of the
// caller's buffer unchanged; destroy then clears data, size and find.
TEST(Ownership, InPlaceChangesOnlyTheUserWords) {
  bytes_t image = with_user_words_set();
  bytes_t before = image;
  qvrom_t rom{};
  ASSERT_EQ(qvrom_init(&rom, image.data(), image.size(), 0), 0);
  EXPECT_EQ(rom.data, image.data());
  EXPECT_FALSE(rom.flags & QVROM_OWNS_DATA);
  for (size_t i = 0; i < image.size(); ++i) {
    bool user_word = (i >= 260 && i < 268) || (i >= 1024 + 260 && i < 1024 + 268);
    EXPECT_EQ(image[i], user_word ? 0 : before[i]) << i;
  }
  qvrom_destroy(&rom);  // must not free the caller's buffer (the sanitizer build would see it)
  EXPECT_EQ(rom.data, nullptr);
  EXPECT_EQ(rom.size, 0u);
  EXPECT_EQ(rom.find, nullptr);
}

// With QVROM_COPY_DATA, plain or bzip2 input alike is read into a buffer of its own, holding the
// decoded archive's size; without the flag, compressed input still ends in a buffer init owns,
// since it must be decoded somewhere.
TEST(Ownership, CopyAndDecompressionLeaveTheCallersBufferAlone) {
  bytes_t plain = with_user_words_set();
  for (bool compressed : {false, true}) {
    bytes_t image = compressed ? bzip2_compress(plain) : plain;
    bytes_t before = image;
    qvrom_t rom{};
    ASSERT_EQ(qvrom_init(&rom, image.data(), image.size(), QVROM_COPY_DATA), 0);
    EXPECT_NE(rom.data, image.data());
    EXPECT_EQ(rom.size, plain.size());
    EXPECT_EQ(rom.flags, QVROM_COPY_DATA | QVROM_OWNS_DATA);
    EXPECT_EQ(image, before);
    qvrom_destroy(&rom);
  }
  bytes_t image = bzip2_compress(plain);
  qvrom_t rom{};
  ASSERT_EQ(qvrom_init(&rom, image.data(), image.size(), 0), 0);
  EXPECT_EQ(rom.flags, QVROM_OWNS_DATA);
  qvrom_destroy(&rom);
}

// Any code outside 0 to -3 gives "Unknown error", positive ones included.
TEST(Messages, EveryCodeHasItsText) {
  EXPECT_STREQ(qvrom_error_message(0), "Ok");
  EXPECT_STREQ(qvrom_error_message(-1), "Invalid ROM (corrupted file?)");
  EXPECT_STREQ(qvrom_error_message(-2), "Out of memory");
  EXPECT_STREQ(qvrom_error_message(-3), "Entry not found");
  EXPECT_STREQ(qvrom_error_message(-4), "Unknown error");
  EXPECT_STREQ(qvrom_error_message(1), "Unknown error");
}

// A valid archive explains as empty. The second header is at 0x400 = 1024, after the first header
// and the one block of "abc".
TEST(Messages, ExplainNamesTheHeaderAndTheFault) {
  EXPECT_EQ(qvrom_explain(one_member("a", "abc")), "");
  bytes_t space_ended = tar_archive({{"a", "abc", ""}, {"b", "abc", "00000000003 "}});
  std::string why = qvrom_explain(space_ended);
  EXPECT_NE(why.find("offset 0x400"), std::string::npos) << why;
  EXPECT_NE(why.find("bsdtar --format gnutar"), std::string::npos) << why;
  EXPECT_NE(qvrom_explain(name_of("a\x80")).find("byte 128"), std::string::npos);
  EXPECT_NE(qvrom_explain(bzip2_header_then_tar()).find("does not decode"), std::string::npos);
}

// ---------------------------------------------------------------- ROM files

class RomFile : public testing::Test {
 protected:
  std::filesystem::path directory;

  // The directory is named by process id and test name, so concurrent runs and different tests
  // never share one; TearDown removes it with all it holds.
  void SetUp() override {
    directory = std::filesystem::temp_directory_path() /
                ("qvrom_test_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::string write(const std::string& name, const bytes_t& bytes) {
    std::string path = (directory / name).string();
    write_file(path, bytes);
    return path;
  }

  // Loads through qvrom_load_file and, on success, reports the size of the member "big" if asked,
  // then destroys the handle; the caller's image outlives it.
  qvrom_load_t load(const std::string& path, rom_image_t& image, size_t* member_size = nullptr) {
    qvrom_t rom{};
    qvrom_load_t result = qvrom_load_file(&rom, path.c_str(), image);
    if (result.result == QVROM_OK) {
      qvrom_entry_t entry{};
      if (member_size && rom.find(&entry, &rom, "big") == 0) *member_size = entry.size;
      qvrom_destroy(&rom);
    }
    return result;
  }
};

TEST_F(RomFile, MissingFileIsNotOpened) {
  rom_image_t image;
  qvrom_load_t result = load((directory / "absent.qvr").string(), image);
  EXPECT_FALSE(result.file_opened);
  EXPECT_NE(result.problem.find("absent.qvr"), std::string::npos);
}

// qvrom_init accepts a plain tar, but a ROM file must be bzip2: this one reads as an empty image
// and fails.
TEST_F(RomFile, PlainTarReadsAsNothing) {
  rom_image_t image;
  qvrom_load_t result = load(write("plain.qvr", one_member("main.bs", "x")), image);
  EXPECT_TRUE(result.file_opened);
  EXPECT_EQ(result.size, 0u);
  EXPECT_EQ(result.result, -1);
  EXPECT_NE(result.problem.find("not bzip2"), std::string::npos);
}

// 1536 falls inside the 3000-byte contents, so the two streams split a member; they must decode as
// one image of the whole archive's size, and bytes after the last stream are ignored.
TEST_F(RomFile, ConcatenatedStreamsAndTrailingGarbageReadWhole) {
  bytes_t archive = tar_archive({{"main.bs", std::string(3000, 'm'), ""}, {"img/b.rle", "b", ""}});
  size_t half = 1536;
  bytes_t file = bzip2_compress(bytes_t(archive.begin(), archive.begin() + half));
  bytes_t second = bzip2_compress(bytes_t(archive.begin() + half, archive.end()));
  file.insert(file.end(), second.begin(), second.end());
  rom_image_t image;
  qvrom_load_t result = load(write("two.qvr", file), image);
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(result.size, archive.size());
  EXPECT_TRUE(result.problem.empty()) << result.problem;

  file.insert(file.end(), {'j', 'u', 'n', 'k'});
  result = load(write("junk.qvr", file), image);
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(result.size, archive.size());
}

// Dropping the last four bytes ends the stream early; the result is -1 and the problem names the
// truncation.
TEST_F(RomFile, TruncatedFileKeepsWhatWasReadAndSaysSo) {
  bytes_t file = bzip2_compress(one_member("main.bs", "x"));
  file.resize(file.size() - 4);
  rom_image_t image;
  qvrom_load_t result = load(write("cut.qvr", file), image);
  EXPECT_EQ(result.result, -1);
  EXPECT_NE(result.problem.find("truncated"), std::string::npos) << result.problem;
}

// A member QVROM_IMAGE_SIZE + 100000 bytes long must load whole, so the image is not capped at
// that size.
TEST_F(RomFile, ImageGrowsPastFourMiBButNotPastTheLimit) {
  rom_image_t image;
  size_t member_size = 0;
  size_t big = QVROM_IMAGE_SIZE + 100000;
  qvrom_load_t result = load(write("big.qvr", bzip2_compress(one_member("big", std::string(big, 'z')))), image,
                             &member_size);
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(member_size, big);

  // A member of exactly QVROM_IMAGE_LIMIT bytes plus its 512-byte header and end blocks exceeds
  // the limit while the file is read.
  size_t huge = QVROM_IMAGE_LIMIT;  // its header and end blocks take it over the limit
  bytes_t huge_archive = one_member("big", std::string(huge, 'z'));
  result = load(write("huge.qvr", bzip2_compress(huge_archive)), image);
  EXPECT_EQ(result.result, -1);
  EXPECT_NE(result.problem.find("larger than 64 MiB"), std::string::npos) << result.problem;

  // Compressed twice, the file is tiny and its outer layer small: the inner
  // layer meets the same limit.
  bytes_t twice = bzip2_compress(bzip2_compress(huge_archive));
  // The file's own layer decodes well under the limit; the refusal, worded "more than" rather than
  // "larger than", comes from decoding the inner layer.
  result = load(write("twice.qvr", twice), image);
  EXPECT_EQ(result.result, -1);
  EXPECT_NE(result.problem.find("more than 64 MiB"), std::string::npos) << result.problem;
}

}  // namespace
