// Run-length image encoding from RGBA, and decoding back through the engine's
// own checks, for the authoring tools.
#include "formats/rle_writer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "engine/bk_image.h"

namespace {

// Run headers keep the code in the top 3 bits and the length in the low 13, so a run is at most
// 8191 pixels; the same mask reads the length back.
constexpr int MAX_RUN = 0x1FFF;
constexpr int MAX_SIDE = 0xFFFF;

void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value >> 16));
  put16(out, static_cast<uint16_t>(value));
}

// Rounds an 8-bit level to one of `levels` + 1 levels.
unsigned narrow(uint8_t value, unsigned levels) { return (value * levels + 127) / 255; }
// narrow and widen round both ways: red 200 at 31 levels narrows to (6200 + 127) / 255 = 24,
// widens to (6120 + 15) / 31 = 197, and 197 narrows back to 24.
uint8_t widen(unsigned value, unsigned levels) { return static_cast<uint8_t>((value * 255 + levels / 2) / levels); }

// Releases the engine's image with std::free when the unique_ptr goes.
struct image_deleter {
  void operator()(bk_image_t* image) const { std::free(image); }
};

}  // namespace

uint16_t rle_code_for_alpha(uint8_t alpha) {
  if (alpha == 0) return BK_RUN_TRANSPARENT;
  if (alpha < 96) return BK_RUN_QUARTER;
  if (alpha < 160) return BK_RUN_HALF;
  if (alpha < 224) return BK_RUN_THREE_QUARTERS;
  return BK_RUN_OPAQUE;
}

uint8_t rle_alpha_for_code(uint16_t code) {
  static constexpr uint8_t alphas[] = {0, 64, 128, 192, 255};
  return code <= BK_RUN_OPAQUE ? alphas[code] : 0;
}

uint16_t rle_rgb565(uint8_t red, uint8_t green, uint8_t blue) {
  // Red in the top 5 bits, green in the middle 6, blue in the low 5.
  return static_cast<uint16_t>(narrow(red, 31) << 11 | narrow(green, 63) << 5 | narrow(blue, 31));
}

void rle_rgb888(uint16_t pixel, uint8_t rgb[3]) {
  rgb[0] = widen(pixel >> 11, 31);
  rgb[1] = widen((pixel >> 5) & 0x3F, 63);
  rgb[2] = widen(pixel & 0x1F, 31);
}

// Lays out width and height as 16-bit words, the count of coloured pixels, a 32-bit offset per row
// into the run data, then the runs.
std::vector<uint8_t> rle_encode(const rle_picture_t& picture) {
  const int width = picture.width, height = picture.height;
  if (width < 0 || width > MAX_SIDE || height < 0 || height > MAX_SIDE)
    throw std::invalid_argument("run-length images are at most 65535 pixels on a side");
  if (picture.rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    throw std::invalid_argument("the pixels do not match the picture's size");

  std::vector<uint8_t> runs;
  std::vector<uint32_t> offsets;
  uint32_t used = 0;
  for (int y = 0; y < height; ++y) {
    // Checked before each row's offset is stored, so every offset fits 32 bits.
    if (runs.size() > UINT32_MAX) throw std::invalid_argument("the run data would pass 4 GiB");
    offsets.push_back(static_cast<uint32_t>(runs.size()));
    const uint8_t* row = picture.rgba.data() + static_cast<size_t>(y) * width * 4;
    auto code_at = [row](int x) { return rle_code_for_alpha(row[4 * x + 3]); };

    // The run-count word is filled in once the row's runs are written.
    put16(runs, 1);
    // rle_decode reads the count at the word index the first word gives, so 1 places the count
    // right after it, with the runs following.
    size_t count_at = runs.size();
    put16(runs, 0);
    unsigned count = 0;
    // A row of no pixels still has its one (empty, transparent) run.
    if (width == 0) {
      put16(runs, BK_RUN_TRANSPARENT << 13);
      count = 1;
    }
    // count grows once per run in the loop's step.
    for (int x = 0; x < width; ++count) {
      uint16_t code = code_at(x);
      // Extends while the code matches, capped at MAX_RUN: a transparent row 10000 wide becomes
      // runs of 8191 and 1809.
      int end = x + 1;
      while (end < width && end - x < MAX_RUN && code_at(end) == code) ++end;
      put16(runs, static_cast<uint16_t>(code << 13 | (end - x)));
      if (code != BK_RUN_TRANSPARENT) {
        // Transparent runs carry no colour words; the others carry one RGB565 word a pixel, and
        // used counts those pixels.
        for (int i = x; i < end; ++i) put16(runs, rle_rgb565(row[4 * i], row[4 * i + 1], row[4 * i + 2]));
        used += static_cast<uint32_t>(end - x);
      }
      x = end;
    }
    // Every run covers a pixel, so a row has at most 65535 of them.
    runs[count_at] = static_cast<uint8_t>(count >> 8);
    runs[count_at + 1] = static_cast<uint8_t>(count);
  }
  if (runs.size() > UINT32_MAX) throw std::invalid_argument("the run data would pass 4 GiB");

  std::vector<uint8_t> out;
  out.reserve(8 + 4 * offsets.size() + runs.size());
  put16(out, static_cast<uint16_t>(width));
  put16(out, static_cast<uint16_t>(height));
  put32(out, used);
  for (uint32_t offset : offsets) put32(out, offset);
  out.insert(out.end(), runs.begin(), runs.end());
  return out;
}

std::optional<rle_picture_t> rle_decode(const void* data, size_t size) {
  // bk_image_create does the checks; a null result gives nothing.
  std::unique_ptr<bk_image_t, image_deleter> image(bk_image_create(data, size));
  if (!image) return std::nullopt;
  rle_picture_t picture;
  picture.width = image->width;
  picture.height = image->height;
  picture.rgba.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4, 0);

  for (int y = 0; y < picture.height; ++y) {
    // The engine keeps each row's offset from the start of its row table, and
    // the words in machine order; it has checked that every run fits.
    const auto* first = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(image->rows) +
                                                          image->rows[y]);
    // As read here, the first word is the index of the count word, and the runs follow it.
    const uint16_t* word = first + first[0] + 1;
    uint32_t count = first[first[0]];
    uint8_t* row = picture.rgba.data() + static_cast<size_t>(y) * picture.width * 4;
    int64_t x = 0;
    // Stops at the count or at the width, whichever comes first.
    for (uint32_t run = 0; run < count && x < picture.width; ++run) {
      uint16_t header = *word++;
      uint16_t code = header >> 13;
      int64_t length = header & MAX_RUN;
      if (code > BK_RUN_OPAQUE) {
        // Codes 5 to 7 skip 8 - code words: three for 5, one for 7.
        word += 8 - code;
        continue;
      }
      if (code != BK_RUN_TRANSPARENT) {
        // Pixels past the width are cut, but word still advances by the whole length.
        for (int64_t i = 0; i < length && x + i < picture.width; ++i) {
          uint8_t* pixel = row + 4 * (x + i);
          rle_rgb888(word[i], pixel);
          pixel[3] = rle_alpha_for_code(code);
        }
        word += length;
      }
      // Transparent runs only move x, leaving those pixels zeroed.
      x += length;
    }
  }
  return picture;
}
