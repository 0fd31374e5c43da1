// Test helpers: a run-length image writer and a per-pixel reference renderer.
#include "tests/support/rle_builder.h"

#include <algorithm>

namespace {

// Big-endian: the high byte first.
void put16(bytes_t& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void put32(bytes_t& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value >> 16));
  put16(out, static_cast<uint16_t>(value));
}

}  // namespace

// The layout is width, row count, used count, one 32-bit offset per row into the run area, then
// the runs. Each row starts with the word 1 and its run count. Each run word holds the code above
// bit 13 and the length below it.
bytes_t rle_image(int width, const std::vector<rle_row_t>& rows) {
  bytes_t runs;
  std::vector<uint32_t> offsets;
  uint32_t used = 0;
  for (const rle_row_t& row : rows) {
    offsets.push_back(static_cast<uint32_t>(runs.size()));
    put16(runs, 1);
    put16(runs, static_cast<uint16_t>(row.size()));
    int column = 0;
    for (const rle_run_t& run : row) {
      put16(runs, static_cast<uint16_t>(run.code << 13 | run.length));
      for (uint16_t word : run.payload) put16(runs, word);
      // Only codes 1 to 4 cover pixels, clipped to the width. For example, width 10, column 8 and
      // length 5 add min(13, 10) - 8 = 2. Code 0 moves the column without covering, and codes
      // above 4 do not move it.
      if (run.code >= 1 && run.code <= 4) used += std::max(0, std::min(column + run.length, width) - column);
      if (run.code <= 4) column += run.length;
    }
  }
  bytes_t out;
  put16(out, static_cast<uint16_t>(width));
  put16(out, static_cast<uint16_t>(rows.size()));
  put32(out, used);
  for (uint32_t offset : offsets) put32(out, offset);
  out.insert(out.end(), runs.begin(), runs.end());
  return out;
}

// The masks clear the low bits of each colour field, so adding three or two masked words and
// shifting cannot carry into the next field. Code 1 gives 3/4 background, 2 gives half and half,
// and 3 gives 3/4 source; every other code copies the source.
uint16_t rle_blend(uint16_t code, uint16_t b, uint16_t s) {
  switch (code) {
    case 1: return static_cast<uint16_t>(((b & 0xE79Cu) * 3 + (s & 0xE79Cu)) >> 2);
    case 2: return static_cast<uint16_t>(((b & 0xF7DEu) + (s & 0xF7DEu)) >> 1);
    case 3: return static_cast<uint16_t>(((b & 0xE79Cu) + (s & 0xE79Cu) * 3) >> 2);
    default: return s;
  }
}

// The background is taken by value and returned drawn on. Rows off the screen are skipped, and
// pixels past the image width or off the screen are skipped while the column still advances. For
// example, x = -2 with a length-3 code-4 run writes only image column 2, at px 0, and covered is
// 1.
rle_reference_t rle_reference_draw(int width, const std::vector<rle_row_t>& rows, int x, int y,
                                   std::vector<uint16_t> background, int W, int H) {
  uint32_t covered = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    int row = y + static_cast<int>(r);
    if (row < 0 || row >= H) continue;
    int column = 0;
    for (const rle_run_t& run : rows[r]) {
      // Codes above 4 neither draw nor move the column, as in rle_image.
      if (run.code > 4) continue;
      for (int i = 0; i < run.length && run.code != 0; ++i) {
        int image_column = column + i;
        int px = x + image_column;
        if (image_column >= width || px < 0 || px >= W) continue;
        uint16_t& pixel = background[static_cast<size_t>(row) * W + px];
        pixel = rle_blend(run.code, pixel, run.payload[i]);
        ++covered;
      }
      column += run.length;
    }
  }
  return {background, covered};
}
