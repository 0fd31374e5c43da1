// qvr's authoring verbs and the packer behind them: PNG and WAV reading,
// pack/unpack round trips, single conversions, game checks and refusals.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/bstream.h"
#include "formats/pack.h"
#include "formats/png_rgba.h"
#include "formats/rle_writer.h"
#include "formats/wav.h"
#include "tests/support/full_disk.h"
#include "tests/support/host_harness.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

// Runs the qvr binary at QVR_PATH with the argument text after one space. The text is read as
// shell words, as the cd and pipe commands elsewhere show, so every path in it goes through
// quoted. The returned run holds the exit status and the captured output that the tests compare.
run_t run_qvr(const std::string& arguments) { return run_command(std::string(QVR_PATH) + " " + arguments); }

// Single quotes keep each temporary path one shell word, even when it holds spaces.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The names in a folder, sorted: what a command left there.
std::vector<std::string> names_in(const fs::path& folder) {
  // Only the folder's direct entries are listed, not what lies below them. Sorting removes
  // directory_iterator's unspecified order, so the result can be compared with literal vectors.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes the value most significant byte first, as PNG stores its numbers, so 13 becomes 00 00 00
// 0D.
void put32(bytes_t& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Reads four bytes as a big-endian number. At offsets 16 and 20 of a make_png file these are
// IHDR's width and height, after the 8-byte signature, 4-byte length and 4-byte chunk type.
uint32_t get32_be(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// Lays out one chunk as length, type, body, CRC. The length counts the body only, and the CRC
// covers type and body but not the length, so start is taken after the length is written. A
// 13-byte IHDR body thus becomes a 25-byte chunk.
void put_chunk(bytes_t& out, const char* type, const bytes_t& body) {
  put32(out, static_cast<uint32_t>(body.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A PNG made field by field: `rows` are the unfiltered scanlines; each row is
// written with `filter` (0 to 4) applied, as an encoder would.
struct png_layout_t {
  // The fields are in aggregate order (width, height, depth, colour, interlace, rows, palette,
  // trns, filter), and the tests' brace lists rely on this order.
  uint32_t width, height;
  // Bits per sample and the PNG colour type: 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGBA.
  // Interlace only sets IHDR's flag, because make_png always writes the rows in plain order.
  uint8_t depth, colour, interlace = 0;
  // One entry per scanline, already packed to the row's byte width. make_png never checks the
  // count or lengths against width and height, which lets tests build files with too few or too
  // many bytes.
  std::vector<bytes_t> rows;
  // An empty palette or trns writes no chunk at all.
  bytes_t palette = {};  // PLTE body
  bytes_t trns = {};     // tRNS body
  // The one filter type applied to every row.
  uint8_t filter = 0;
};

// Of left a, up b and up-left c, returns the one closest to a + b - c, preferring a and then b on
// ties. With a = 10, b = 20, c = 15: p is 15 and the distances are 5, 5 and 0, so c wins.
uint8_t paeth_predictor(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

bytes_t make_png(const png_layout_t& layout) {
  // Samples per pixel for the colour type; gray (0) and palette (3) have one.
  int channels = layout.colour == 2 ? 3 : layout.colour == 4 ? 2 : layout.colour == 6 ? 4 : 1;
  // Filters look back one whole pixel, but at least one byte. RGBA at 8 bits gives 4, while 1-bit
  // gray gives 1 * 1 / 8 = 0, which is raised to 1.
  size_t bpp = std::max<size_t>(1, channels * layout.depth / 8);
  bytes_t raw;
  // The row above the first is all zeros, as large as the first row, so filters 2 to 4 predict
  // from 0 there just as a decoder does.
  bytes_t previous(layout.rows.empty() ? 0 : layout.rows[0].size(), 0);
  for (const bytes_t& row : layout.rows) {
    raw.push_back(layout.filter);
    for (size_t i = 0; i < row.size(); ++i) {
      // The bytes of a row's first pixel have no left or up-left neighbour and use 0 instead.
      int left = i >= bpp ? row[i - bpp] : 0, up = previous[i], up_left = i >= bpp ? previous[i - bpp] : 0;
      int predicted = layout.filter == 1   ? left
                      : layout.filter == 2 ? up
                      : layout.filter == 3 ? (left + up) / 2
                      : layout.filter == 4 ? paeth_predictor(left, up, up_left)
                                         : 0;
      // The cast wraps the difference modulo 256, and the decoder undoes it by adding modulo 256;
      // 5 minus 10 is stored as 251.
      raw.push_back(static_cast<uint8_t>(row[i] - predicted));
    }
    // Predictions use the unfiltered previous row, not its filtered bytes.
    previous = row;
  }
  // compressBound sizes a buffer large enough for any input. compress then shrinks size to the
  // zlib stream's length, and the whole stream goes into one IDAT chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  bytes_t compressed(size);
  compress(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  compressed.resize(size);
  // The fixed eight-byte PNG signature.
  bytes_t png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bytes_t header;
  put32(header, layout.width);
  put32(header, layout.height);
  // After width and height come depth, colour type, compression method 0, filter method 0 and the
  // interlace flag.
  header.insert(header.end(), {layout.depth, layout.colour, 0, 0, layout.interlace});
  put_chunk(png, "IHDR", header);
  // PLTE and tRNS are written before IDAT, the order a PNG reader expects.
  if (!layout.palette.empty()) put_chunk(png, "PLTE", layout.palette);
  if (!layout.trns.empty()) put_chunk(png, "tRNS", layout.trns);
  put_chunk(png, "IDAT", compressed);
  put_chunk(png, "IEND", {});
  return png;
}

// Builds a canonical WAV: a RIFF header, a 16-byte fmt chunk, and one data chunk holding the
// samples exactly as given.
bytes_t make_wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, const bytes_t& samples) {
  // Writes the low byte first, as WAV stores its numbers.
  auto le = [](bytes_t& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  bytes_t wav = {'R', 'I', 'F', 'F'};
  // RIFF's size counts everything after itself. The 4 bytes of WAVE, the 24 of the fmt chunk and
  // the 8 of the data header make 36, plus the samples.
  le(wav, 36 + static_cast<uint32_t>(samples.size()), 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le(wav, 16, 4);
  // Format 1 is integer PCM and 3 is floating point; the refusal cases use both.
  le(wav, format, 2);
  le(wav, channels, 2);
  le(wav, rate, 4);
  // Byte rate and block align follow from the other fields: 16-bit mono at 44100 Hz gives 88200
  // bytes a second and 2 bytes a frame.
  le(wav, rate * channels * bits / 8, 4);
  le(wav, channels * bits / 8, 2);
  le(wav, bits, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  le(wav, static_cast<uint32_t>(samples.size()), 4);
  wav.insert(wav.end(), samples.begin(), samples.end());
  return wav;
}

// EXPECT rather than ASSERT reports a failed decode with its problem text and lets the test go on,
// comparing whatever the picture then holds.
rle_picture_t decode_png_or_fail(const bytes_t& png) {
  rle_picture_t picture;
  std::string problem;
  EXPECT_TRUE(png_decode_rgba(png, picture, problem)) << problem;
  return picture;
}

// Covers each colour type the reader takes, as a 2 x 1 picture, then every row filter on a larger
// picture.
TEST(PngReading, EveryColourTypeAndFilter) {
  struct case_t {
    const char* what;
    png_layout_t layout;
    bytes_t rgba;  // of the 2 x 1 picture
  } cases[] = {
      {"RGBA", {2, 1, 8, 6, 0, {{10, 20, 30, 0, 40, 50, 60, 255}}}, {10, 20, 30, 0, 40, 50, 60, 255}},
      {"RGB", {2, 1, 8, 2, 0, {{10, 20, 30, 40, 50, 60}}}, {10, 20, 30, 255, 40, 50, 60, 255}},
      {"RGB with a colour key",
       {2, 1, 8, 2, 0, {{10, 20, 30, 40, 50, 60}}, {}, {0, 40, 0, 50, 0, 60}},
       {10, 20, 30, 255, 40, 50, 60, 0}},
      {"gray", {2, 1, 8, 0, 0, {{7, 200}}}, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"gray with alpha", {2, 1, 8, 4, 0, {{7, 128, 200, 64}}}, {7, 7, 7, 128, 200, 200, 200, 64}},
      {"1-bit gray", {2, 1, 1, 0, 0, {{0x40}}}, {0, 0, 0, 255, 255, 255, 255, 255}},
      {"palette with tRNS",
       {2, 1, 8, 3, 0, {{1, 0}}, {1, 2, 3, 4, 5, 6}, {192}},
       {4, 5, 6, 255, 1, 2, 3, 192}},
      {"2-bit palette", {2, 1, 2, 3, 0, {{0x90}}, {0, 0, 0, 9, 9, 9, 7, 7, 7}}, {7, 7, 7, 255, 9, 9, 9, 255}},
  };
  // The colour key 40, 50, 60 (16-bit samples in tRNS) matches the second RGB pixel, whose alpha
  // becomes 0. For 1-bit gray, 0x40 is bit 0 then bit 1, giving black then white. In the tRNS
  // palette, index 1 reads (4, 5, 6) and stays opaque, since tRNS covers only entry 0, which gets
  // 192. In the 2-bit palette, 0x90 holds indices 2 and 1.
  for (const case_t& c : cases) {
    EXPECT_EQ(decode_png_or_fail(make_png(c.layout)).rgba, c.rgba) << c.what;
  }
  // A 5 x 4 RGBA picture through each row filter.
  png_layout_t layout{5, 4, 8, 6, 0, {}};
  bytes_t all;
  for (int y = 0; y < 4; ++y) {
    bytes_t row;
    // Mixed bytes make the five filters' predictions differ and wrap. The expected RGBA is simply
    // the unfiltered rows in order, 20 bytes each for 5 pixels.
    for (int i = 0; i < 20; ++i) row.push_back(static_cast<uint8_t>((y * 77 + i * 31) ^ (i * i)));
    layout.rows.push_back(row);
    all.insert(all.end(), row.begin(), row.end());
  }
  for (uint8_t filter = 0; filter <= 4; ++filter) {
    layout.filter = filter;
    rle_picture_t picture = decode_png_or_fail(make_png(layout));
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.height, 4);
    EXPECT_EQ(picture.rgba, all) << "filter " << int(filter);
  }
}

TEST(PngReading, RefusesWhatItCannotRead) {
  bytes_t good = make_png({1, 1, 8, 6, 0, {{1, 2, 3, 4}}});
  bytes_t bad_crc = good;
  // IHDR's CRC sits at bytes 29 to 32 (8 signature + 4 length + 4 type + 13 body), so flipping the
  // low bit of byte 30 damages only the checksum.
  bad_crc[30] ^= 1;  // inside IHDR's checksum
  struct case_t {
    bytes_t file;
    std::string says;
  } cases[] = {
      {make_png({1, 1, 16, 6, 0, {bytes_t(8, 0)}}), "16-bit RGBA PNG"},
      {make_png({1, 1, 8, 6, 1, {{1, 2, 3, 4}}}), "interlaced"},
      {make_png({1, 1, 4, 2, 0, {{0, 0}}}), "4-bit RGB"},
      {make_png({2, 2, 8, 6, 0, {bytes_t(8, 0)}}), "fewer bytes"},
      {make_png({1, 1, 8, 6, 0, {bytes_t(8, 0)}}), "more bytes"},
      {make_png({1, 1, 8, 3, 0, {{0}}}), "without a PLTE"},
      {bytes_of("GIF89a"), "not a PNG"},
      {bytes_t(good.begin(), good.begin() + 40), "ends before its IEND"},
      {bad_crc, "checksum of its IHDR"},
  };
  // 16-bit RGBA needs 8 bytes a pixel. The 2 x 2 picture needs two rows but gets one, and the 1 x
  // 1 needs 4 bytes but gets 8. The cut at byte 40 ends inside IDAT's chunk header, just after
  // IHDR's 33 bytes. Each message only has to contain its phrase.
  for (const case_t& c : cases) {
    rle_picture_t picture;
    std::string problem;
    EXPECT_FALSE(png_decode_rgba(c.file, picture, problem)) << c.says;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
}

// A picture's size is known, or refused, from the first bytes of its file
// alone, as the whole file's decoding would judge it.
TEST(PngReading, TheHeaderAloneTellsTheSizeOrTheRefusal) {
  bytes_t bad_crc = make_png({1, 1, 8, 6, 0, {{1, 2, 3, 4}}});
  bad_crc[30] ^= 1;
  struct case_t {
    bytes_t file;
    std::string says;  // empty when the size is read
  } cases[] = {
      {make_png({4096, 4096, 8, 6, 0, {}}), ""},
      {make_png({65535, 1, 8, 0, 0, {}}), ""},
      {make_png({4097, 4096, 8, 6, 0, {}}), "PNG of 4097 x 4096 pixels; a picture has at most 16777216 (4096 x 4096)"},
      {make_png({65536, 1, 8, 6, 0, {}}), "PNG of 65536 x 1 pixels; a picture is at most 65535 pixels on a side"},
      {make_png({1, 1, 8, 6, 1, {}}), "interlaced (Adam7) 8-bit RGBA PNG; save it without interlacing"},
      {bad_crc, "damaged PNG: the checksum of its IHDR chunk is wrong"},
      {bytes_t(bad_crc.begin(), bad_crc.begin() + 25), "damaged PNG: a chunk runs past the end of the file"},
      {bytes_of("GIF89a"), "not a PNG file"},
  };
  for (const case_t& c : cases) {
    // Only the first PNG_HEADER_BYTES bytes reach png_read_size, or the whole file when it is
    // shorter.
    std::span<const uint8_t> start(c.file.data(), std::min(c.file.size(), PNG_HEADER_BYTES));
    uint32_t width = 0, height = 0;
    std::string problem, decoded;
    rle_picture_t picture;
    // The result is true exactly when a size is expected, and problem must match word for word. On
    // refusals the full decode must give the identical text, so both paths judge alike. The
    // 25-byte file holds the signature and 17 bytes of IHDR, too few for its checksum. 65536 x 1
    // fails on the side limit although its area is far under 4096 x 4096. Accepted files have no
    // rows, because only the header is read.
    EXPECT_EQ(png_read_size(start, width, height, problem), c.says.empty()) << c.says;
    EXPECT_EQ(problem, c.says);
    if (c.says.empty()) {
      EXPECT_EQ(width, get32_be(c.file.data() + 16));
      EXPECT_EQ(height, get32_be(c.file.data() + 20));
    } else {
      EXPECT_FALSE(png_decode_rgba(c.file, picture, decoded));
      EXPECT_EQ(decoded, c.says);
    }
  }
}

TEST(PngReading, WrittenPicturesReadBackExactly) {
  rle_picture_t picture{3, 2, {}};
  for (int i = 0; i < 6; ++i) picture.rgba.insert(picture.rgba.end(), {uint8_t(i * 40), 7, uint8_t(255 - i), uint8_t(i * 50)});
  bytes_t png = png_encode_rgba(picture);
  EXPECT_EQ(decode_png_or_fail(png).rgba, picture.rgba);
  // Encoding is deterministic: a second encoding of the same picture gives identical bytes.
  EXPECT_EQ(png_encode_rgba(picture), png);
  // Bigger than the first piece the reader inflates into.
  rle_picture_t big{700, 400, {}};
  // The low and second bytes of the pixel index make the rows differ, for 700 * 400 * 4 =
  // 1,120,000 bytes of RGBA in all.
  for (int i = 0; i < 700 * 400; ++i) big.rgba.insert(big.rgba.end(), {uint8_t(i), uint8_t(i >> 8), 3, 255});
  EXPECT_EQ(decode_png_or_fail(png_encode_rgba(big)).rgba, big.rgba);
}

TEST(WavConversion, SamplesSwapToBigEndianAndBack) {
  // Three samples, 0x0201, 0x7FFF and 0x8000, stored low byte first as WAV does.
  bytes_t wav = make_wav(1, 1, 44100, 16, {0x01, 0x02, 0xFF, 0x7F, 0x00, 0x80});
  bytes_t snd, again;
  std::string problem;
  ASSERT_TRUE(wav_to_snd(wav, snd, problem)) << problem;
  // The .snd holds the same samples high byte first, with no header.
  EXPECT_EQ(snd, (bytes_t{0x02, 0x01, 0x7F, 0xFF, 0x80, 0x00}));
  ASSERT_TRUE(snd_to_wav(snd, again, problem));
  // Converting back rebuilds the very header that make_wav wrote, byte for byte.
  EXPECT_EQ(again, wav);
  // Three bytes are not whole 16-bit samples, so they are refused.
  EXPECT_FALSE(snd_to_wav(bytes_t{1, 2, 3}, again, problem));
}

TEST(WavConversion, RefusesOtherFormatsSayingWhatTheyAre) {
  struct case_t {
    bytes_t wav;
    std::string says;
  } cases[] = {
      {make_wav(1, 1, 44100, 8, {1, 2}), "8-bit mono at 44100 Hz"},
      {make_wav(1, 2, 44100, 16, {1, 2, 3, 4}), "16-bit stereo at 44100 Hz"},
      {make_wav(1, 1, 22050, 16, {1, 2}), "16-bit mono at 22050 Hz"},
      {make_wav(3, 1, 44100, 32, {1, 2, 3, 4}), "floating-point"},
      {bytes_of(std::string("RIFF\4\0\0\0WAVE", 12)), "no fmt chunk"},
      {bytes_of("not a sound"), "not a WAV file"},
  };
  // The 12-byte RIFF file carries the WAVE tag but no chunk after it. Floating-point format 3 is
  // named as such rather than by its bit depth.
  for (const case_t& c : cases) {
    bytes_t snd;
    std::string problem;
    EXPECT_FALSE(wav_to_snd(c.wav, snd, problem)) << c.says;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    // A refusal for a wrong sample size, channel count or rate must also name the one format that
    // is accepted.
    if (c.says.find(" at ") != std::string::npos) {
      EXPECT_NE(problem.find("16-bit mono PCM at 44100 Hz"), std::string::npos) << problem;
    }
  }
}

// Decompresses a whole .qvr in one call into a buffer of QVROM_IMAGE_LIMIT bytes. bzip2 sets size
// to the bytes it wrote, and a stream that does not fit fails the BZ_OK expectation.
bytes_t bunzip(const bytes_t& compressed) {
  bytes_t out(QVROM_IMAGE_LIMIT);
  unsigned int size = static_cast<unsigned int>(out.size());
  // bzlib takes non-const char pointers, hence the casts. The last two arguments select normal
  // memory use and no verbose output.
  EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                       const_cast<char*>(reinterpret_cast<const char*>(compressed.data())),
                                       static_cast<unsigned int>(compressed.size()), 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

class QvrAuthoring : public testing::Test {
 protected:
  // The process id keeps parallel test processes out of each other's folders.
  fs::path directory = fs::temp_directory_path() / ("qvr_authoring_" + std::to_string(getpid()));
  fs::path game = directory / "game";

  void SetUp() override {
    // Removing first clears anything an earlier aborted run left.
    // RefusalsNameTheFileAndLeaveNothing calls SetUp again so that each case starts afresh.
    fs::remove_all(directory);
    fs::create_directories(game / "sub");
    fs::create_directories(game / "make");
    fs::create_directories(game / "menu");
  }
  void TearDown() override { fs::remove_all(directory); }

  // Creates missing parent folders, writes the bytes and returns the path, so a call can name a
  // file and make it at once.
  fs::path put(const fs::path& path, const bytes_t& bytes) {
    fs::create_directories(path.parent_path());
    write_file(path.string(), bytes);
    return path;
  }
  fs::path put(const fs::path& path, const std::string& text) { return put(path, bytes_of(text)); }

  // A picture with every alpha class: transparent, quarter, half, three
  // quarters and opaque, in one row.
  bytes_t translucent_png() {
    // One row of five RGBA pixels whose alphas are 0, 64, 128, 192 and 255.
    return make_png({5, 1, 8, 6, 0, {{255, 0, 0, 0, 255, 0, 0, 64, 0, 255, 0, 128, 0, 0, 255, 192, 255, 255, 255, 255}}});
  }

  // The unit names the game's picture and sound, as a game would.
  const std::string unit_source = "return { picture = 'pic', sound = 'beep' }\n";

  // make/, menu/ and the dot file are there to be left out: none of them appears in the ROM
  // listing of the pack test. main.lua's loadunit names sub/unit, which the folder holds.
  void make_game() {
    put(game / "main.lua", "local unit = system.loadunit('sub/unit')\nreturn function() end\n");
    put(game / "sub" / "unit.lua", unit_source);
    put(game / "plain.lua", "return 'plain'\n");
    put(game / "pic.png", translucent_png());
    put(game / "beep.wav", make_wav(1, 1, 44100, 16, {0x10, 0x00, 0xF0, 0xFF}));
    put(game / "levels.txt", "1 2 3\n");
    put(game / "make" / "draw.py", "print('not packed')\n");
    put(game / "menu" / "game_mini.png", translucent_png());
    put(game / ".notes", "not packed\n");
  }
};

TEST_F(QvrAuthoring, PackLaysOutADeterministicArchive) {
  make_game();
  fs::path rom = directory / "game.qvr";
  // --plain plain keeps plain.lua as source text. Every other .lua becomes a .bs stream, each .wav
  // a .snd and each .png an .rle.
  run_t pack = run_qvr("pack " + quoted(game) + " " + quoted(rom) + " --plain plain");
  ASSERT_EQ(pack.status, 0) << pack.out;
  run_t ls = run_qvr("ls " + quoted(rom));
  // beep.wav's samples 0x0010 and 0xFFF0, now high byte first.
  bytes_t beep = {0x00, 0x10, 0xFF, 0xF0};
  std::vector<uint8_t> main_stream, unit_stream;
  bswrite("local unit = system.loadunit('sub/unit')\nreturn function() end\n", main_stream);
  bswrite(unit_source, unit_stream);
  bytes_t picture = rle_encode(decode_png_or_fail(translucent_png()));
  // ls prints size, tab and name, with main.bs first and the rest in name order. levels.txt (6
  // bytes) and plain.lua (15 bytes) are copied unchanged. The stream and picture sizes come from
  // encoding the same sources in this process.
  EXPECT_EQ(ls.out, std::to_string(main_stream.size()) + "\tmain.bs\n4\tbeep.snd\n6\tlevels.txt\n" +
                        std::to_string(picture.size()) + "\tpic.rle\n15\tplain.lua\n" +
                        std::to_string(unit_stream.size()) + "\tsub/unit.bs\n");
  EXPECT_EQ(run_qvr("cat " + quoted(rom) + " beep.snd").out, std::string(beep.begin(), beep.end()));
  EXPECT_EQ(run_qvr("cat " + quoted(rom) + " pic.rle").out, std::string(picture.begin(), picture.end()));
  run_t check = run_qvr("check " + quoted(rom));
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "Ok\n");

  // Headers: ustar fields that GNU tar reads, owner 0, time 0, mode 0644,
  // sizes ended by NUL and a valid checksum.
  bytes_t tar = bunzip(read_file(rom.string()));
  const uint8_t* header = tar.data();
  EXPECT_STREQ(reinterpret_cast<const char*>(header), "main.bs");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 100), 8), std::string("0000644\0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 136), 12), std::string("00000000000\0", 12));
  EXPECT_EQ(header[135], 0);
  unsigned sum = 0;
  // The checksum is the sum of all 512 header bytes, with its own 8-byte field counted as spaces,
  // and it is stored in octal.
  for (int i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : header[i];
  EXPECT_EQ(std::strtoul(reinterpret_cast<const char*>(header + 148), nullptr, 8), sum);
  // System tar must read the archive too. The rw-r--r-- mode, 0/0 owner and epoch date follow from
  // the fields checked above.
  run_t listing = run_command("tar -tvjf " + quoted(rom));
  EXPECT_EQ(listing.status, 0) << listing.out;
  EXPECT_NE(listing.out.find("-rw-r--r-- 0/0"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("1970-01-01"), std::string::npos) << listing.out;

  // The same sources, touched again, give the same bytes.
  put(game / "levels.txt", "1 2 3\n");
  fs::path again = directory / "again.qvr";
  ASSERT_EQ(run_qvr("pack " + quoted(game) + " " + quoted(again) + " --plain plain.lua").status, 0);
  EXPECT_EQ(read_file(again.string()), read_file(rom.string()));

  // A member name of exactly 100 bytes fills the header's name field and is found.
  std::string longest = std::string(97, 'd') + ".bs";
  // 97 d's plus ".bs" is exactly 100 bytes, so the name field has no terminating NUL, yet cat must
  // still find the member.
  put(game / (longest.substr(0, 97) + ".lua"), "return 1\n");
  ASSERT_EQ(run_qvr("pack " + quoted(game) + " " + quoted(rom)).status, 0);
  EXPECT_EQ(run_qvr("cat " + quoted(rom) + " " + longest).status, 0);
}

TEST_F(QvrAuthoring, UnpackThenPackGivesTheSameBytes) {
  make_game();
  fs::path rom = directory / "game.qvr", unpacked = directory / "unpacked", repacked = directory / "repacked.qvr";
  ASSERT_EQ(run_qvr("pack " + quoted(game) + " " + quoted(rom) + " --plain plain").status, 0);
  run_t unpack = run_qvr("unpack " + quoted(rom) + " " + quoted(unpacked));
  ASSERT_EQ(unpack.status, 0) << unpack.out;
  // Unpack leaves nothing but its target folder beside the ROM.
  EXPECT_EQ(names_in(directory), (std::vector<std::string>{"game", "game.qvr", "unpacked"}));
  // Scripts come back as their source text and sounds as the original WAV bytes.
  EXPECT_EQ(read_file((unpacked / "sub" / "unit.lua").string()), bytes_of(unit_source));
  EXPECT_EQ(read_file((unpacked / "beep.wav").string()), read_file((game / "beep.wav").string()));
  // The picture comes back with the alphas of its codes: 0, 64, 128, 192, 255.
  rle_picture_t picture = decode_png_or_fail(read_file((unpacked / "pic.png").string()));
  ASSERT_EQ(picture.rgba.size(), 20u);
  EXPECT_EQ((bytes_t{picture.rgba[3], picture.rgba[7], picture.rgba[11], picture.rgba[15], picture.rgba[19]}),
            (bytes_t{0, 64, 128, 192, 255}));
  // Repacking the unpacked folder reproduces the ROM exactly, so unpack loses nothing that pack
  // keeps.
  ASSERT_EQ(run_qvr("pack " + quoted(unpacked) + " " + quoted(repacked) + " --plain plain").status, 0);
  EXPECT_EQ(read_file(repacked.string()), read_file(rom.string()));

  // A folder that already holds something is not written into.
  run_t occupied = run_qvr("unpack " + quoted(rom) + " " + quoted(unpacked));
  // Status 1 here, as for other file-system refusals; content refusals give 2.
  EXPECT_EQ(occupied.status, 1);
  EXPECT_NE(occupied.out.find("not an empty folder"), std::string::npos) << occupied.out;
}

TEST_F(QvrAuthoring, SingleConversionsRoundTrip) {
  // Script streams, across the literal-run limits: runs of 511 and 512
  // characters and one of 1500, between tokens and at the very end.
  std::string runs = "x = '" + std::string(511, 'a') + "' y = '" + std::string(512, 'b') + "'\n--" +
                     std::string(1500, 'c');
  fs::path lua = put(directory / "s.lua", runs), bs = directory / "s.bs", back = directory / "back.lua";
  ASSERT_EQ(run_qvr("bs encode " + quoted(lua) + " " + quoted(bs)).status, 0);
  ASSERT_EQ(run_qvr("bs decode " + quoted(bs) + " " + quoted(back)).status, 0);
  EXPECT_EQ(read_file(back.string()), bytes_of(runs));
  bytes_t stream = read_file(bs.string());
  // The in-process decoder agrees with the command-line one.
  EXPECT_EQ(bsdecode(stream.data(), stream.size()), runs);

  // Pictures: the five alpha classes become run codes 0 to 4.
  fs::path png = put(directory / "p.png", translucent_png()), rle = directory / "p.rle", png_back = directory / "b.png";
  ASSERT_EQ(run_qvr("rle encode " + quoted(png) + " " + quoted(rle)).status, 0);
  bytes_t image = read_file(rle.string());
  // Header 8, one row offset 4, then k and the run count, then the runs.
  ASSERT_GE(image.size(), 16u);
  EXPECT_EQ(image[14] << 8 | image[15], 5);  // five runs
  std::vector<int> codes;
  // Each run starts with two bytes: the top 3 bits are the code and the other 13 bits the length.
  // As parsed here, codes 1 to 4 are followed by 2 bytes a pixel and code 0 by none. The five
  // one-pixel runs end at 16 + 2 + 4 * 4 = 34.
  for (size_t at = 16; at + 1 < image.size();) {
    int code = image[at] >> 5, length = (image[at] & 0x1F) << 8 | image[at + 1];
    codes.push_back(code);
    at += 2 + (code >= 1 && code <= 4 ? 2 * length : 0);
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3, 4}));
  // The round trip through PNG is judged on the .rle bytes: encoding the decoded picture again
  // must give the same image.
  ASSERT_EQ(run_qvr("rle decode " + quoted(rle) + " " + quoted(png_back)).status, 0);
  ASSERT_EQ(run_qvr("rle encode " + quoted(png_back) + " " + quoted(directory / "again.rle")).status, 0);
  EXPECT_EQ(read_file((directory / "again.rle").string()), image);

  // Sounds.
  bytes_t samples = {0x34, 0x12, 0xCC, 0xED};
  fs::path wav = put(directory / "w.wav", make_wav(1, 1, 44100, 16, samples)), snd = directory / "w.snd";
  ASSERT_EQ(run_qvr("snd encode " + quoted(wav) + " " + quoted(snd)).status, 0);
  EXPECT_EQ(read_file(snd.string()), (bytes_t{0x12, 0x34, 0xED, 0xCC}));
  ASSERT_EQ(run_qvr("snd decode " + quoted(snd) + " " + quoted(directory / "w2.wav")).status, 0);
  EXPECT_EQ(read_file((directory / "w2.wav").string()), read_file(wav.string()));
}

TEST_F(QvrAuthoring, RefusalsNameTheFileAndLeaveNothing) {
  put(game / "main.lua", "return function() end\n");
  fs::path out = directory / "out.qvr";
  // With this 97-character stem, the packed name "sub/" + stem + ".bs" runs past the 100-byte tar
  // name field.
  std::string long_name(97, 'n');  // "sub/" + 97 + ".bs" = 104 bytes
  bytes_t stereo_wav = make_wav(1, 2, 44100, 16, {1, 2, 3, 4});
  struct case_t {
    const char* what;
    std::function<void()> arrange;
    std::string arguments;
    // 2 when content is refused, 1 when a file or folder cannot be read or written.
    int status;
    // Parts that must each appear in the output, usually the file's name and what is wrong with
    // it.
    std::vector<std::string> says;
  } cases[] = {
      {"a WAV that is not one", [&] { put(game / "s.wav", "not a sound"); }, "", 2, {"s.wav", "not a WAV file"}},
      {"a WAV cut short", [&] { put(game / "s.wav", bytes_t(stereo_wav.begin(), stereo_wav.begin() + 30)); }, "", 2,
       {"s.wav", "damaged WAV file"}},
      {"a WAV at a rate no resampler reaches", [&] { put(game / "s.wav", make_wav(1, 1, 100, 16, {1, 2})); }, "", 2,
       {"s.wav", "100 Hz"}},
      {"a name over 100 bytes", [&] { put(game / "sub" / (long_name + ".lua"), "return 1\n"); }, "", 2,
       {long_name + ".bs", "100"}},
      {"a zero byte in a script", [&] { put(game / "z.lua", std::string("x = 1\0", 6)); }, "", 2,
       {"z.lua", "zero byte"}},
      {"a bad picture", [&] { put(game / "p.png", make_png({1, 1, 8, 6, 1, {{1, 2, 3, 4}}})); }, "", 2,
       {"p.png", "interlaced"}},
      {"no main.lua", [&] { fs::remove(game / "main.lua"); }, "", 2, {"no main.lua"}},
      {"an unknown --plain unit", [] {}, "pack " + quoted(game) + " " + quoted(out) + " --plain nothing", 2,
       {"nothing.lua"}},
      {"an unreadable folder", [] {}, "pack " + quoted(directory / "absent") + " " + quoted(out), 1, {"absent"}},
      {"an unwritable output", [] {}, "pack " + quoted(game) + " " + quoted(directory / "no" / "out.qvr"), 1,
       {"no/out.qvr"}},
      {"an unreadable input", [] {}, "rle encode " + quoted(directory / "absent.png") + " " + quoted(out), 1,
       {"absent.png"}},
      {"a PNG that is not one", [&] { put(directory / "fake.png", "GIF89a"); },
       "rle encode " + quoted(directory / "fake.png") + " " + quoted(out), 2, {"fake.png", "not a PNG"}},
      {"a run-length image that is not one", [&] { put(directory / "bad.rle", "xyz"); },
       "rle decode " + quoted(directory / "bad.rle") + " " + quoted(out), 2, {"bad.rle"}},
      {"a stereo WAV to convert cut short",
       [&] { put(directory / "st.wav", bytes_t(stereo_wav.begin(), stereo_wav.end() - 2)); },
       "snd encode " + quoted(directory / "st.wav") + " " + quoted(out), 2, {"st.wav", "damaged WAV file"}},
      {"a zero byte in a script to convert", [&] { put(directory / "z.lua", std::string("\0", 1)); },
       "bs encode " + quoted(directory / "z.lua") + " " + quoted(out), 2, {"z.lua", "zero byte"}},
      {"an odd sound", [&] { put(directory / "odd.snd", "abc"); },
       "snd decode " + quoted(directory / "odd.snd") + " " + quoted(out), 2, {"odd.snd", "odd"}},
  };
  for (const case_t& c : cases) {
    // SetUp wipes the whole folder, so each case starts from a game that holds only main.lua.
    SetUp();
    put(game / "main.lua", "return function() end\n");
    c.arrange();
    // Empty arguments mean a plain pack of the game into out.
    std::string arguments = c.arguments.empty() ? "pack " + quoted(game) + " " + quoted(out) : c.arguments;
    run_t run = run_qvr(arguments);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.out;
    for (const std::string& part : c.says) EXPECT_NE(run.out.find(part), std::string::npos) << c.what << ": " << run.out;
    // No refusal may leave the output behind, nor any entry whose name contains ".out.qvr".
    EXPECT_FALSE(fs::exists(out)) << c.what;
    for (const std::string& name : names_in(directory)) EXPECT_EQ(name.find(".out.qvr"), std::string::npos) << c.what;
  }
}

TEST_F(QvrAuthoring, CheckFindsEachProblemOfTheGame) {
  const std::string opens = "The ROM opens, but the game has ";
  struct case_t {
    const char* what;
    // tar_archive and bzip2_compress build each ROM in this process, so check also sees ROMs that
    // pack would never write, such as ones without main.bs.
    std::vector<tar_member_t> members;
    std::vector<std::string> lines;  // "Ok" when none
  } cases[] = {
      {"a sound game",
       {stream_member("main.bs", "local beep = system.loadbin('a.snd')\nreturn function() end\n"), {"a.snd", "\1\2", ""}},
       {}},
      {"no main.bs", {stream_member("other.bs", "return 1\n")},
       {opens + "1 problem:", "main.bs: missing; the player starts a game from it"}},
      {"a syntax error",
       {stream_member("main.bs", "return function() end\n"), stream_member("unit.bs", "local a = 1\n\nlocal = 2\n")},
       {opens + "1 problem:", "unit.lua:3: <name> expected near '='"}},
      {"a plain unit with a syntax error",
       {stream_member("main.bs", "return 1\n"), {"plain.lua", "x = = 1", ""}},
       {opens + "1 problem:", "plain.lua:1: unexpected symbol near '='"}},
      {"a bad picture", {stream_member("main.bs", "return 1\n"), {"bad.rle", "not an image", ""}},
       {opens + "1 problem:", "bad.rle: not a valid run-length image"}},
      {"several at once",
       {stream_member("unit.bs", "x ="), {"bad.rle", "", ""}, {"odd.snd", "abc", ""}},
       {opens + "4 problems:", "main.bs: missing; the player starts a game from it",
        "unit.lua:1: unexpected symbol near <eof>", "bad.rle: not a valid run-length image",
        "odd.snd: an odd number of bytes; a sound is whole 16-bit samples"}},
      // Names the scripts use that the ROM does not hold; comments, long
      // strings and the built-in files are no names to check.
      {"names that are not there",
       {stream_member("main.bs", "local forms = system.loadunit('forms') -- 'gone.rle' in a comment\n"
                                 "local p = system.loadbin(\"backgrond.rle\")\n"
                                 "--[[ \"nor.snd\"\n in a long comment ]] local u = system.loadunit 'fomrs'\n"
                                 "local s = {[[not.snd]], 'snes.rle', 'jump.wav', 'a.snd'}\n"),
        {"a.snd", "\1\2", ""}},
       {"The ROM opens, with 3 warnings:", "warning: main.lua:2: \"backgrond.rle\" is not in the ROM",
        "warning: main.lua:4: unit \"fomrs\" is neither built in nor in the ROM (fomrs.lua or fomrs.bs)",
        "warning: main.lua:5: \"jump.wav\" is not in the ROM (qvr pack makes NAME.snd of NAME.wav)"}},
      {"a unit named like a built-in one",
       {stream_member("main.bs", "return 1\n"), stream_member("forms.bs", "return {}\n")},
       {"The ROM opens, with 1 warning:",
        "warning: forms.lua: a built-in unit has this name, so the game's own is never loaded"}},
      // What the game says about its hidden images (the LCD look).
      {"a game that wants its unlit segments", {stream_member("main.bs", "return 1\n"), {"lcd.txt", "unlit = want\n", ""}},
       {}},
      {"an lcd.txt the player cannot use",
       {stream_member("main.bs", "return 1\n"), {"lcd.txt", "# segments\nunlit = always\n", ""}},
       {opens + "1 problem:", "lcd.txt:2: unlit is \"want\" or \"never\", not \"always\" (the player ignores the file)"}},
      {"problems and warnings",
       {stream_member("main.bs", "x = system.loadbin('no.rle')\n"), {"bad.rle", "", ""}},
       {opens + "1 problem and 1 warning:", "bad.rle: not a valid run-length image",
        "warning: main.lua:1: \"no.rle\" is not in the ROM"}},
  };
  for (const case_t& c : cases) {
    fs::path rom = put(directory / "check.qvr", bzip2_compress(tar_archive(c.members)));
    run_t check = run_qvr("check " + quoted(rom));
    std::string expected = c.lines.empty() ? "Ok\n" : "";
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(check.out, expected) << c.what;
    // Status is 2 only when the first line counts problems; Ok or warnings alone give 0.
    const bool problems = !c.lines.empty() && c.lines[0].find("problem") != std::string::npos;
    EXPECT_EQ(check.status, problems ? 2 : 0) << c.what;
  }
}

// A game folder is checked as it would be packed; pack itself refuses a
// script that does not compile, unless forced.
TEST_F(QvrAuthoring, FoldersAreCheckedAndBrokenScriptsAreNotPacked) {
  make_game();
  run_t check = run_qvr("check " + quoted(game));
  EXPECT_EQ(check.out, "Ok\n");
  EXPECT_EQ(check.status, 0);
  put(game / "broken.lua", "local a = 1\nlocal = 2\n");
  check = run_qvr("check " + quoted(game));
  // A folder's check opens with a different sentence from a ROM's, but lists problems the same
  // way.
  EXPECT_EQ(check.out, "The folder packs into a ROM that opens, but the game has 1 problem:\n"
                       "broken.lua:2: <name> expected near '='\n");
  EXPECT_EQ(check.status, 2);
  const fs::path rom = directory / "out.qvr";
  run_t pack = run_qvr("pack " + quoted(game) + " " + quoted(rom));
  // Pack refuses a script that does not compile, with status 2 and no ROM written. With --force it
  // packs anyway and reports the same error as a warning.
  EXPECT_EQ(pack.status, 2);
  EXPECT_NE(pack.out.find("qvr: broken.lua:2: <name> expected near '='"), std::string::npos) << pack.out;
  EXPECT_FALSE(fs::exists(rom));
  pack = run_qvr("pack " + quoted(game) + " " + quoted(rom) + " --force");
  EXPECT_EQ(pack.status, 0) << pack.out;
  EXPECT_NE(pack.out.find("qvr: warning: broken.lua:2:"), std::string::npos) << pack.out;
  EXPECT_TRUE(fs::exists(rom));
  // A file that pack cannot convert makes the folder fail before any game check, so only the
  // opening sentence is compared.
  put(game / "bad.png", "not a picture");
  check = run_qvr("check " + quoted(game));
  EXPECT_EQ(check.status, 2);
  // rfind from position 0 tests for a prefix.
  EXPECT_EQ(check.out.rfind("The folder does not pack:\n", 0), 0u) << check.out;
}

// qvr unpack into an empty folder however it is named: with a trailing
// slash, as ".", or missing with missing folders above it. Nothing but the
// game's files is left.
TEST_F(QvrAuthoring, UnpacksIntoAnEmptyFolderHoweverItIsNamed) {
  make_game();
  const fs::path rom = directory / "game.qvr";
  // Packed without --plain, so plain.lua travels as a stream and still comes back as plain.lua.
  ASSERT_EQ(run_qvr("pack " + quoted(game) + " " + quoted(rom)).status, 0);
  fs::create_directories(directory / "slash");
  fs::create_directories(directory / "dot");
  struct {
    std::string command;
    fs::path unpacked;
  } const cases[] = {
      {"unpack " + quoted(rom) + " " + quoted(directory / "slash") + "/", directory / "slash"},
      {"unpack ../game.qvr .", directory / "dot"},
      {"unpack " + quoted(rom) + " " + quoted(directory / "new" / "nested" / "game"), directory / "new" / "nested" / "game"},
  };
  for (const auto& c : cases) {
    // Every command runs from inside dot, so "unpack ../game.qvr ." unpacks into dot itself.
    run_t unpack = run_command("cd " + quoted(directory / "dot") + " && " + QVR_PATH + " " + c.command);
    ASSERT_EQ(unpack.status, 0) << c.command << "\n" << unpack.out;
    // Only the game's files come back, not make/, menu/ or .notes, which pack left out.
    EXPECT_EQ(names_in(c.unpacked), (std::vector<std::string>{"beep.wav", "levels.txt", "main.lua", "pic.png",
                                                              "plain.lua", "sub"}))
        << c.command;
  }
  // No temporary folders remain, and new/nested was made holding nothing but game.
  EXPECT_EQ(names_in(directory), (std::vector<std::string>{"dot", "game", "game.qvr", "new", "slash"}));
  EXPECT_EQ(names_in(directory / "new" / "nested"), std::vector<std::string>{"game"});
}

// A link planted where a file used to be made first (OUT.qvr.tmp, DIR.tmp)
// or at the file's own name is never written through: the victim stays.
TEST_F(QvrAuthoring, PlantedLinksAreNeverFollowed) {
  make_game();
  const fs::path victim = put(directory / "victim", "precious"), rom = directory / "out.qvr";
  // Links wait at the temporary names beside the output and target folder, at the output itself,
  // and at a name that unpack will be asked to use.
  fs::create_symlink(victim, directory / "out.qvr.tmp");
  fs::create_symlink(victim, rom);
  fs::create_symlink(victim, directory / "unpacked.tmp");
  fs::create_symlink(victim, directory / "taken");
  EXPECT_EQ(run_qvr("pack " + quoted(game) + " " + quoted(rom)).status, 0);
  // The ROM's link is replaced by a regular file instead of being written through.
  EXPECT_FALSE(fs::is_symlink(rom));
  EXPECT_EQ(run_qvr("check " + quoted(rom)).out, "Ok\n");
  // Unpack succeeds even though unpacked.tmp is taken by a link.
  EXPECT_EQ(run_qvr("unpack " + quoted(rom) + " " + quoted(directory / "unpacked")).status, 0);
  EXPECT_TRUE(fs::exists(directory / "unpacked" / "main.lua"));
  const run_t refused = run_qvr("unpack " + quoted(rom) + " " + quoted(directory / "taken"));
  // A link to a file counts as an existing target that is not an empty folder: status 1, with the
  // stated message.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("taken already exists and is not an empty folder"), std::string::npos) << refused.out;
  EXPECT_EQ(read_file(victim.string()), bytes_of("precious"));
  // The planted temporary-name links stay where they were, and nothing new appears.
  EXPECT_EQ(names_in(directory), (std::vector<std::string>{"game", "out.qvr", "out.qvr.tmp", "taken", "unpacked",
                                                           "unpacked.tmp", "victim"}));
}

// A full disk, as a file size limit or a filled tmpfs: qvr pack, unpack and
// new fail saying why, a previous ROM stays whole, and nothing else is left:
// no temporary file or folder, no half-made game, an empty folder still empty.
TEST_F(QvrAuthoring, AFullDiskLeavesNothingAndSaysSo) {
  make_game();
  bytes_t noise(200 * 1024);
  uint32_t state = 1;
  // 200 KiB from a linear congruential sequence, keeping the top byte of each state. bzip2 barely
  // shrinks such data, so the ROM outgrows both a 4096-byte file limit and a 64 KiB tmpfs.
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
  put(game / "noise.bin", noise);
  const fs::path rom = directory / "big.qvr";
  ASSERT_EQ(run_qvr("pack " + quoted(game) + " " + quoted(rom)).status, 0);
  const bytes_t previous = bytes_of("a previous ROM");

  small_disk_t tmpfs(directory / "tmpfs", 64 * 1024);
  struct {
    const char* name;
    fs::path folder;
    // Turns the qvr command into the one actually run: under a file size limit for the first disk,
    // and unchanged for the tmpfs.
    std::string (*wrap)(const std::string&);
    const char* why;
  } const disks[] = {
      {"a file size limit", directory / "limited",
       [](const std::string& command) { return with_file_limit(4096, command); }, "File too large"},
      {"a full tmpfs", tmpfs.folder, [](const std::string& command) { return command; }, "No space left on device"},
  };
  struct {
    const char* what;
    std::string arguments;  // DISK stands for the disk's folder
    std::vector<std::string> left;
  } const cases[] = {
      {"pack over a ROM", "pack " + quoted(game) + " DISK/out.qvr", {"out.qvr"}},
      {"unpack into a new folder", "unpack " + quoted(rom) + " DISK/unpacked", {}},
      {"unpack into an empty folder", "unpack " + quoted(rom) + " DISK/empty/", {"empty"}},
      {"new", "new DISK/pancake", {}},
  };
  for (const auto& disk : disks) {
    if (disk.folder == tmpfs.folder && !tmpfs.mounted) continue;  // no tmpfs can be mounted here
    for (const auto& c : cases) {
      // Each case starts from the same folder: only empty/ and the previous out.qvr, with the
      // tmpfs then filled up.
      fs::create_directories(disk.folder);
      for (const std::string& name : names_in(disk.folder)) fs::remove_all(disk.folder / name);
      fs::create_directories(disk.folder / "empty");
      write_file((disk.folder / "out.qvr").string(), previous);
      if (disk.folder == tmpfs.folder) tmpfs.fill();
      std::string arguments = c.arguments;
      // Each argument string holds DISK once; only its first occurrence is replaced.
      arguments.replace(arguments.find("DISK"), 4, disk.folder.string());
      const run_t run = run_command(disk.wrap(std::string(QVR_PATH) + " " + arguments));
      SCOPED_TRACE(std::string(disk.name) + ", " + c.what + ": " + run.out);
      EXPECT_EQ(run.status, 1);
      // Every failure exits with 1 and names both a path under the disk's folder and the system's
      // reason.
      EXPECT_NE(run.out.find("cannot write " + disk.folder.string()), std::string::npos);
      EXPECT_NE(run.out.find(disk.why), std::string::npos);
      // The earlier out.qvr keeps its bytes even when pack was aimed at it.
      EXPECT_EQ(read_file((disk.folder / "out.qvr").string()), previous);
      EXPECT_TRUE(fs::is_empty(disk.folder / "empty"));
      std::vector<std::string> left = names_in(disk.folder);
      // filler is dropped from the listing so the same two names are required on both disks;
      // nothing from unpacked or pancake may remain.
      std::erase(left, "filler");
      EXPECT_EQ(left, (std::vector<std::string>{"empty", "out.qvr"}));
    }
  }
}

// qvr new: a game that checks, packs and plays (a headless game of it scores
// and keeps its high score), with the menu's pictures named after it; an
// existing folder with files in it is left alone.
TEST_F(QvrAuthoring, NewMakesAGameThatPacksChecksAndPlays) {
  const fs::path folder = directory / "pancake";
  ASSERT_EQ(run_qvr("new " + quoted(folder)).status, 0);
  // The menu pictures take the folder's last name, pancake.
  EXPECT_TRUE(fs::exists(folder / "menu" / "pancake.jpg"));
  EXPECT_TRUE(fs::exists(folder / "menu" / "pancake_mini.png"));
  EXPECT_EQ(run_qvr("check " + quoted(folder)).out, "Ok\n");
  const fs::path rom = directory / "pancake.qvr";
  ASSERT_EQ(run_qvr("pack " + quoted(folder) + " " + quoted(rom)).status, 0);
  // Cross starts a game; the man moves to the left lane, where the first ball falls.
  put(directory / "keys.txt", "1 -\n30 cross\n32 -\n34 left\n36 -\n");
  // A headless, strict run of 3000 ticks reading keys.txt. It runs from directory, where the score
  // file is then looked for under high.
  run_t play = run_command("cd " + quoted(directory) + " && " + QVPLAY_PATH +
                           " --headless --strict --ticks 3000 --input keys.txt pancake.qvr");
  EXPECT_EQ(play.status, 0) << play.out;
  const bytes_t values = read_file((directory / "high" / "pancake.sco").string());
  // The score file is 777 bytes, with a NUL-ended "hiscore" at offset 8 and its value "1" at
  // offset 264, both read as C strings.
  ASSERT_EQ(values.size(), 777u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(values.data()) + 8), "hiscore");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(values.data()) + 264), "1");

  run_t again = run_qvr("new " + quoted(folder));
  // A second new into the folder, which now holds files, refuses with status 1.
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("already exists"), std::string::npos) << again.out;
}

// GNU tar in the posix format writes a pax extended header ('x') before a
// member, named after it, and with a keyword for the whole archive a global
// one ('g') first. The player never loads them, so they are no problem of the
// game. The options pin the headers' names and give every member a header.
TEST_F(QvrAuthoring, CheckSkipsPaxExtendedHeadersWithANote) {
  make_game();
  fs::path rom = directory / "game.qvr", members = directory / "members";
  ASSERT_EQ(run_qvr("pack " + quoted(game) + " " + quoted(rom) + " --plain plain").status, 0);
  fs::create_directories(members);
  // System tar extracts the packed members so they can be archived again in the posix format.
  ASSERT_EQ(run_command("cd " + quoted(members) + " && tar -xjf " + quoted(rom)).status, 0);
  // A bad run-length image, which the last case adds as a game problem.
  put(members / "bad.rle", "not an image");
  const std::string each_member = "exthdr.name=%d/PaxHeaders/%f,comment:=member";
  const std::string not_loaded = "; the player never loads them, so they are not checked";
  struct {
    const char* what;
    std::string files;
    std::string pax_options;
    int status;
    std::vector<std::string> lines;  // after "Ok"
  } cases[] = {
      {"the whole game", "main.bs beep.snd levels.txt pic.rle plain.lua sub/unit.bs", each_member, 0,
       {"note: 6 members are pax extended headers (the first: ./PaxHeaders/main.bs)" + not_loaded}},
      {"a global header first", "main.bs sub/unit.bs", "globexthdr.name=GlobalHead.%n,comment=archive," + each_member,
       0, {"note: 3 members are pax extended headers (the first: GlobalHead.1)" + not_loaded}},
      {"one header (and main.lua's unit left out)", "main.bs", each_member, 0,
       {"The ROM opens, with 1 warning:",
        "warning: main.lua:1: unit \"sub/unit\" is neither built in nor in the ROM (sub/unit.lua or sub/unit.bs)",
        "note: 1 member is a pax extended header (./PaxHeaders/main.bs); the player never loads it, so it is not "
        "checked"}},
      {"a problem besides", "main.bs sub/unit.bs bad.rle", each_member, 2,
       {"The ROM opens, but the game has 1 problem:", "bad.rle: not a valid run-length image",
        "note: 3 members are pax extended headers (the first: ./PaxHeaders/main.bs)" + not_loaded}},
  };
  for (const auto& c : cases) {
    fs::path posix = directory / "posix.qvr";
    fs::remove(posix);
    // tar writes the named files to standard output, and bzip2 compresses them into posix.qvr.
    run_t tar = run_command("cd " + quoted(members) + " && tar --format=posix --pax-option='" + c.pax_options +
                            "' -cf - " + c.files + " | bzip2 > " + quoted(posix));
    ASSERT_EQ(tar.status, 0) << c.what << ": " << tar.out;
    run_t check = run_qvr("check " + quoted(posix));
    // The output starts with Ok only when its first line is a note, since notes alone leave the
    // game Ok.
    std::string expected = c.lines[0].rfind("note:", 0) == 0 ? "Ok\n" : "";
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(check.out, expected) << c.what;
    // The note counts one header per member plus the global one: 6 for six files, 3 for two files
    // and a global header, and 3 for three files. It comes after any problems and warnings, which
    // alone decide the status.
    EXPECT_EQ(check.status, c.status) << c.what;
  }
}

}  // namespace
