// Converting RGBA pictures to the run-length image format and back: the
// packer (qvr and the player running a folder), the built-in picture
// generator, previews and `qvr rle`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A picture as the tools hold it: rows top to bottom, four bytes a pixel
// (red, green, blue, alpha), alpha not premultiplied.
struct rle_picture_t {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// The run code a pixel of this alpha is written with: 0 transparent (alpha 0),
// 1 a quarter (1 to 95), 2 a half (96 to 159), 3 three quarters (160 to 223),
// 4 opaque (224 to 255).
uint16_t rle_code_for_alpha(uint8_t alpha);
// The alpha a run code decodes to: 0, 64, 128, 192, 255.
uint8_t rle_alpha_for_code(uint16_t code);

// Colours are rounded to the nearest RGB565 level, not truncated, and
// expanded back to the nearest 8-bit value, so a decoded picture encodes to
// the same bytes again.
uint16_t rle_rgb565(uint8_t red, uint8_t green, uint8_t blue);
void rle_rgb888(uint16_t pixel, uint8_t rgb[3]);

// The image bytes, big-endian. Each row is its runs left to right, every run
// as long as the pixels of one code allow and at most 8191; a wholly
// transparent row is code-0 runs only (one when the width is at most 8191).
// Codes 5 to 7 are never written. Identical pictures give identical bytes.
// Throws std::invalid_argument when a side is outside 0 to 65535, `rgba` is
// not width × height × 4 bytes, or the run data would pass 4 GiB.
std::vector<uint8_t> rle_encode(const rle_picture_t& picture);

// The picture that drawing the image shows: covered pixels with the alpha of
// their code, everything else (including pixels no run reaches) transparent
// black. Runs past the width are cut; codes 5 to 7 are skipped. Nothing when
// the bytes are not a well-formed image (as the engine judges them) or memory
// is exhausted.
std::optional<rle_picture_t> rle_decode(const void* data, size_t size);
