// Writes run-length images for tests, run by run, and draws them the slow,
// obvious way as a reference for the engine's blitter.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/tar_builder.h"

struct rle_run_t {
  uint16_t code;
  uint16_t length;
  std::vector<uint16_t> payload;  // codes 1 to 4: `length` pixels; 5: 3 words, 6: 2, 7: 1
};
using rle_row_t = std::vector<rle_run_t>;

// The big-endian image bytes; `used` is the covered pixel count within the width.
bytes_t rle_image(int width, const std::vector<rle_row_t>& rows);

uint16_t rle_blend(uint16_t code, uint16_t background, uint16_t pixel);

// What drawing the image at (x, y) onto a W × H background must give: the
// background afterwards, and how many pixels were changed (and so saved).
struct rle_reference_t {
  std::vector<uint16_t> background;
  uint32_t covered;
};
rle_reference_t rle_reference_draw(int width, const std::vector<rle_row_t>& rows, int x, int y,
                                   std::vector<uint16_t> background, int W, int H);
