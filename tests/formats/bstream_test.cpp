// The script stream codec: known streams byte for byte, round trips of long
// runs and every token, a reader that stops at the entry's end, and the
// whole-stream decoder agreeing with the piece reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bstream.h"
#include "tests/support/tar_builder.h"

namespace {

std::string decode(const bytes_t& bytes) { return bsdecode(bytes.data(), bytes.size()); }

TEST(Streams, KnownVectorsByteForByte) {
  struct {
    std::string text;
    bytes_t stream;
  } cases[] = {
      {"", {0xDF, 0xFC, 0x96}},
      {"x = 1\n", {0xEF, 0x00, 0x0A, 0x73, 0x10, 0x0C, 0xDF, 0xFC, 0x96}},
      {"\n x\n", {0xC7, 0x3C, 0x00, 0x66, 0xFF, 0xE4, 0xB0}},
  };
  for (const auto& c : cases) {
    bytes_t written;
    ASSERT_TRUE(bswrite(c.text, written));
    EXPECT_EQ(written, c.stream) << c.text;
    EXPECT_EQ(decode(c.stream), c.text);
  }
  // The skipped bit carries nothing.
  EXPECT_EQ(decode({0xC7, 0xBC, 0x00, 0x66, 0xFF, 0xE4, 0xB0}), "\n x\n");
}

TEST(Streams, RoundTripsLongRunsAndEveryToken) {
  std::string text = "local function f(self, ...) return self.x .. [[" + std::string(511, 'q') + "]] ~= 3 // 2 end\n";
  text += std::string(1200, 'z') + " goto break :: ; << >> & | ~ \t\v\r\f repeat until";
  bytes_t written;
  ASSERT_TRUE(bswrite(text, written));
  EXPECT_EQ(decode(written), text);
  EXPECT_FALSE(bswrite(std::string("a\0b", 3), written));

  // Runs of 511 and of 512 characters come back as one piece each.
  bytes_t run;
  bsstate_t state;
  auto pieces_of = [&](const bytes_t& bytes) {
    std::vector<size_t> sizes;
    bsinit(&state, bytes.data(), bytes.size());
    size_t size;
    while (bsread(nullptr, &state, &size)) sizes.push_back(size);
    return sizes;
  };
  ASSERT_TRUE(bswrite(std::string(511, 'k'), run));
  EXPECT_EQ(pieces_of(run), std::vector<size_t>{511});
  // Escape (111), the 512 characters, then the end code: no zero character.
  bytes_t full;
  std::string bits = "111";
  for (int i = 0; i < 512; ++i) bits += "01101011";
  bits += "11011111111111001001011";
  while (bits.size() % 8) bits += "0";
  for (size_t i = 0; i < bits.size(); i += 8) full.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  EXPECT_EQ(pieces_of(full), std::vector<size_t>{512});
}

TEST(Streams, ReaderStopsAtTheEntryEnd) {
  bytes_t written;
  ASSERT_TRUE(bswrite("return 1 + 2", written));
  written.resize(written.size() - 2);  // no end code any more
  std::string text = decode(written);
  EXPECT_EQ(std::string("return 1 + 2").rfind(text, 0), 0u);
  EXPECT_EQ(decode({}), "");
}

// The whole-stream decoder gives exactly the piece reader's text, whatever
// cuts the stream short: every length of streams with long and empty runs,
// a run of 512 without its zero, and the rare long codes.
TEST(Streams, TheWholeStreamDecoderAgreesWithThePieceReader) {
  std::vector<bytes_t> streams;
  for (const std::string& text : {std::string("x = 1 -- ") + std::string(700, 'y') + "\n return x .. 'z'",
                                  std::string("a goto b break c | d >> e \t f ~ g :: h ; i << ... repeat until &"),
                                  std::string("\n x\n")}) {
    ASSERT_TRUE(bswrite(text, streams.emplace_back()));
  }
  streams.push_back({0xC7, 0xBC, 0x00, 0x66, 0xFF, 0xE4, 0xB0});  // a skipped bit set
  streams.push_back({0xE0, 0x00, 0x33, 0x00});                    // an empty run, then more
  streams.push_back(bytes_t(300, 0xFF));                          // escapes and 0xFF runs
  for (const bytes_t& stream : streams)
    for (size_t length = 0; length <= stream.size(); ++length)
      ASSERT_EQ(bsdecode(stream.data(), length), bsdecode_pieces(stream.data(), length)) << length;
}

}  // namespace
