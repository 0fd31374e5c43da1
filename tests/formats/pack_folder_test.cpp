// Packing a game folder without trusting its sizes or its links: files that
// cannot fit in a ROM refused before they are read, the archive counted while
// converting, links followed only inside the folder, and a pack cancelled
// from another thread.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/pack.h"
#include "formats/png_rgba.h"
#include "formats/wav_convert.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t MiB = 1 << 20;

void put_le(bytes_t& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put_be32(bytes_t& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The 44 bytes before the samples of a PCM WAV file whose data chunk claims `data_size` bytes.
bytes_t wav_header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_size) {
  bytes_t wav = {'R', 'I', 'F', 'F'};
  put_le(wav, 36 + data_size, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);
  put_le(wav, channels, 2);
  put_le(wav, rate, 4);
  put_le(wav, rate * channels * bits / 8, 4);
  put_le(wav, channels * bits / 8, 2);
  put_le(wav, bits, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put_le(wav, data_size, 4);
  return wav;
}

// A PNG's signature and IHDR chunk (8-bit RGBA), nothing after them.
bytes_t png_header(uint32_t width, uint32_t height) {
  bytes_t png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_be32(png, 13);
  bytes_t chunk = {'I', 'H', 'D', 'R'};
  put_be32(chunk, width);
  put_be32(chunk, height);
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  png.insert(png.end(), chunk.begin(), chunk.end());
  put_be32(png, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
  return png;
}

// `head`, then zeros up to `size` bytes that take no room on the disk.
void put_sparse(const fs::path& path, const bytes_t& head, uint64_t size) {
  write_file(path.string(), head);
  fs::resize_file(path, size);
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// Counts its calls, then converts as qvr does.
std::atomic<int> sound_reader_calls{0};
bool counting_sound_reader(std::span<const uint8_t> wav, uint64_t limit, const std::atomic<bool>* cancel,
                           std::vector<uint8_t>& snd, std::string& note, std::string& problem) {
  ++sound_reader_calls;
  return wav_convert(wav, limit, cancel, snd, note, problem);
}

// What packing a folder says, one problem a line, packed in a child process;
// and how much more memory the child held at most than the test when it
// started, which tells whether a large file was read.
struct child_pack_t {
  std::string problems;
  long grown_kib = 0;
  int sound_reader_calls = 0;
};

child_pack_t pack_in_child(const fs::path& folder) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {"pipe failed", 0};
  const long before = resident_kib();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    pack_options_t options;
    options.read_sound = counting_sound_reader;
    std::vector<pack_member_t> members;
    std::vector<std::string> problems;
    pack_folder_members(folder, options, members, problems);
    std::string text;
    for (const std::string& problem : problems) text += problem + "\n";
    text += std::to_string(sound_reader_calls.load());
    for (size_t written = 0; written < text.size();) {
      const ssize_t done = write(pipe_ends[1], text.data() + written, text.size() - written);
      if (done <= 0) _exit(1);
      written += static_cast<size_t>(done);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  child_pack_t result;
  const size_t last_line = text.rfind('\n') + 1;  // 0 when there is no problem
  result.problems = text.substr(0, last_line);
  result.sound_reader_calls = std::stoi(text.substr(last_line));
  result.grown_kib = usage.ru_maxrss - before;
  return result;
}

class PackFolder : public testing::Test {
 protected:
  fs::path directory = fs::temp_directory_path() / ("pack_folder_" + std::to_string(getpid()));
  fs::path game = directory / "game";
  fs::path outside = directory / "outside";

  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(game / "sub");
    fs::create_directories(outside);
    put(game / "main.lua", "return function() end\n");
  }
  void TearDown() override { fs::remove_all(directory); }

  void put(const fs::path& path, const std::string& text) { write_file(path.string(), bytes_of(text)); }
  std::string shown(const std::string& name) { return (game / name).string(); }
};

TEST_F(PackFolder, WhatCannotFitIsRefusedBeforeItIsRead) {
  const std::string rom_holds = "more than a ROM holds (64 MiB)";
  // The least the three files and main.lua take: headers, data in whole blocks, the two end blocks.
  const uint64_t three_files = 2 * 512 + 3 * (512 + 30 * MiB) + (512 + 512);
  struct case_t {
    const char* what;
    std::function<void()> arrange;
    std::string problems;
  } cases[] = {
      {"a sparse file of 1 GiB", [&] { put_sparse(game / "big.bin", {}, 1024 * MiB); },
       shown("big.bin") + ": 1073741824 bytes (1024 MiB), " + rom_holds + ": not read\n"},
      {"a sparse file of 8 GiB", [&] { put_sparse(game / "big.bin", {}, 8192 * MiB); },
       shown("big.bin") + ": 8589934592 bytes (8192 MiB), " + rom_holds + ": not read\n"},
      {"a script of 1 GiB", [&] { put_sparse(game / "sub" / "huge.lua", {}, 1024 * MiB); },
       shown("sub/huge.lua") + ": 1073741824 bytes (1024 MiB), " + rom_holds + ": not read\n"},
      // 200 MB of 8-bit samples at 8000 Hz are 1 102 500 000 samples at 44100 Hz.
      {"a sound whose header promises 2 GB at 44100 Hz",
       [&] { put_sparse(game / "long.wav", wav_header(1, 8000, 8, 200000000), 44 + 200000000); },
       shown("long.wav") + ": as a ROM sound (44100 Hz, mono, 16-bit) it would be at least 2204999998 bytes " +
           "(2103 MiB), " + rom_holds + ": not converted\n"},
      {"a sound file larger than any read, though its sound would fit",
       [&] { put_sparse(game / "fast.wav", wav_header(1, 44100 * 256, 8, 300000000), 44 + 300000000); },
       shown("fast.wav") + ": its sound takes 300000044 bytes (286 MiB) of the file; WAV files of at most 256 MiB " +
           "are read: not read\n"},
      {"a picture too large to decode, its file within the limit",
       [&] { put_sparse(game / "wide.png", png_header(4097, 4097), 60 * MiB); },
       shown("wide.png") + ": PNG of 4097 x 4097 pixels; a picture has at most 16777216 (4096 x 4096)\n"},
      {"a picture wider than any",
       [&] { put_sparse(game / "wide.png", png_header(65536, 1), 60 * MiB); },
       shown("wide.png") + ": PNG of 65536 x 1 pixels; a picture is at most 65535 pixels on a side\n"},
      {"files that fit one by one but not together",
       [&] {
         for (const char* name : {"a.bin", "b.bin", "c.bin"}) put_sparse(game / name, {}, 30 * MiB);
       },
       game.string() + ": the archive would be at least " + std::to_string(three_files) + " bytes (90 MiB), " +
           rom_holds + "; the largest: a.bin (30 MiB), b.bin (30 MiB), c.bin (30 MiB)\n"},
  };
  for (const case_t& c : cases) {
    SetUp();
    c.arrange();
    child_pack_t pack = pack_in_child(game);
    EXPECT_EQ(pack.problems, c.problems) << c.what;
    EXPECT_EQ(pack.sound_reader_calls, 0) << c.what;
    // Reading any of these files would take tens of megabytes at least.
    EXPECT_LT(pack.grown_kib, 16 * 1024) << c.what;
  }
}

TEST_F(PackFolder, TheArchiveIsCountedWhileConverting) {
  // A picture's least is a few bytes a row; this one takes 2 MiB once
  // converted, which with the 63 MiB file cannot fit. The pack stops there,
  // before the file and the damaged picture after it are read.
  rle_picture_t opaque{1024, 1024, {}};
  for (int i = 0; i < opaque.width * opaque.height; ++i) opaque.rgba.insert(opaque.rgba.end(), {9, 99, 199, 255});
  write_file((game / "a.png").string(), png_encode_rgba(opaque));
  put_sparse(game / "filler.bin", {}, 63 * MiB);
  bytes_t damaged = png_header(1, 1);
  damaged.resize(100, 0xEE);
  write_file((game / "z.png").string(), damaged);

  std::vector<pack_member_t> members;
  std::vector<std::string> problems;
  EXPECT_FALSE(pack_folder_members(game, pack_options_t{}, members, problems));
  // The run-length image: its head, and for each row an offset, a head, one run and its colours.
  const uint64_t picture = 8 + 1024 * 4 + 1024 * (4 + 2 + 1024 * 2);
  const uint64_t least = 2 * 512 + (512 + (picture + 511) / 512 * 512) + (512 + 63 * MiB) + (512 + 512) * 2;
  EXPECT_EQ(problems, std::vector<std::string>{game.string() + ": the archive would be at least " +
                                               std::to_string(least) + " bytes (65 MiB), more than a ROM holds " +
                                               "(64 MiB); the largest: filler.bin (63 MiB), a.png (2058 KiB as a " +
                                               "picture)"});

  // Without the filler it all fits, and the damaged picture is read.
  fs::remove(game / "filler.bin");
  problems.clear();
  EXPECT_FALSE(pack_folder_members(game, pack_options_t{}, members, problems));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].starts_with(shown("z.png") + ": damaged PNG")) << problems[0];
}

TEST_F(PackFolder, LinksAreFollowedOnlyInsideTheFolder) {
  put(game / "sub" / "a.txt", "a");
  put(outside / "secret.txt", "secret");
  struct case_t {
    const char* what;
    fs::path link;
    fs::path target;
    std::string problem;  // empty when it packs
    std::vector<std::string> members = {};  // besides main.bs and sub/a.txt, when it packs
  } cases[] = {
      {"to a file outside", game / "host.txt", outside / "secret.txt",
       shown("host.txt") + ": a link to " + (outside / "secret.txt").string() +
           ", outside the game's folder: not packed; copy the file in instead"},
      {"up and out", game / "sub" / "up.txt", "../../outside/secret.txt",
       shown("sub/up.txt") + ": a link to " + (outside / "secret.txt").string() +
           ", outside the game's folder: not packed; copy the file in instead"},
      {"to a folder outside", game / "shared", outside,
       shown("shared") + ": a link to " + outside.string() +
           ", outside the game's folder: not packed; copy the folder in instead"},
      {"to nothing", game / "gone.txt", "nowhere.txt",
       shown("gone.txt") + ": a link to nowhere.txt, which does not exist: not packed"},
      {"to itself", game / "self.txt", "self.txt",
       shown("self.txt") + ": a link that leads round in a loop: not packed"},
      {"to a folder it is in", game / "sub" / "again", "..",
       shown("sub/again") + ": a link to " + fs::canonical(game).string() +
           ", a folder it is in, making a loop: not packed"},
      {"to a file inside", game / "alias.txt", "sub/a.txt", "", {"alias.txt"}},
      {"to a folder inside", game / "more", "sub", "", {"more/a.txt"}},
      {"out and back in", game / "round.txt", "../game/sub/a.txt", "", {"round.txt"}},
      {"menu/ outside, never packed", game / "menu", outside, "", {}},
  };
  for (const case_t& c : cases) {
    fs::create_symlink(c.target, c.link);
    std::vector<pack_member_t> members;
    std::vector<std::string> problems;
    bool packed = pack_folder_members(game, pack_options_t{}, members, problems);
    fs::remove(c.link);
    if (!c.problem.empty()) {
      EXPECT_FALSE(packed) << c.what;
      EXPECT_EQ(problems, std::vector<std::string>{c.problem}) << c.what;
      continue;
    }
    ASSERT_TRUE(packed) << c.what << ": " << problems[0];
    std::vector<std::string> expected = c.members, names;
    expected.insert(expected.end(), {"main.bs", "sub/a.txt"});
    for (const pack_member_t& member : members) {
      names.push_back(member.name);
      if (member.name.ends_with(".txt")) {
        EXPECT_EQ(member.data, bytes_of("a")) << c.what << ": " << member.name;
      }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << c.what;
  }
}

TEST_F(PackFolder, ACancelStopsThePackEvenInsideASound) {
  // 120 000 samples at 173 Hz become 61 MB at 44100 Hz: many seconds of the
  // best converter's work, were the cancel not seen inside it.
  put_sparse(game / "low.wav", wav_header(1, 173, 16, 240000), 44 + 240000);
  const std::string cancelled = game.string() + ": packing cancelled";

  // A flag set before the pack: nothing is converted.
  std::atomic<bool> cancel{true};
  pack_options_t options;
  options.read_sound = counting_sound_reader;
  options.cancel = &cancel;
  std::vector<pack_member_t> members;
  std::vector<std::string> problems;
  sound_reader_calls = 0;
  EXPECT_FALSE(pack_folder_members(game, options, members, problems));
  EXPECT_EQ(problems, std::vector<std::string>{cancelled});
  EXPECT_EQ(sound_reader_calls, 0);

  // A flag set from another thread once the sound converts: the converter
  // itself gives up, and the pack says it was cancelled.
  static std::atomic<bool> converting{false};
  static std::string converter_said;
  options.read_sound = [](std::span<const uint8_t> wav, uint64_t limit, const std::atomic<bool>* flag,
                          std::vector<uint8_t>& snd, std::string& note, std::string& problem) {
    converting = true;
    if (wav_convert(wav, limit, flag, snd, note, problem)) return true;
    converter_said = problem;
    return false;
  };
  cancel = false;
  std::thread closer([&] {
    while (!converting) std::this_thread::yield();
    cancel = true;
  });
  problems.clear();
  EXPECT_FALSE(pack_folder_members(game, options, members, problems));
  closer.join();
  EXPECT_EQ(converter_said, "cancelled");
  EXPECT_EQ(problems, std::vector<std::string>{cancelled});
}

}  // namespace
