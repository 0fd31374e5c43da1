// PNG files with transparency for the authoring tools: reading the pictures a
// game folder holds, and writing run-length images back out as RGBA PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/rle_writer.h"

// Decodes a non-interlaced PNG of colour type gray, gray with alpha, RGB, RGBA
// (8 bits a sample) or palette (1, 2, 4 or 8 bits an index; gray may also use
// 1, 2 or 4 bits), with tRNS transparency, into `picture`. On failure returns
// false and says in `problem` what the file is and what is needed (without
// the file's name, which the caller knows).
bool png_decode_rgba(std::span<const uint8_t> file, rle_picture_t& picture, std::string& problem);

// An 8-bit RGBA PNG of the picture, compressed, no interlacing; the same
// picture always gives the same bytes.
std::vector<uint8_t> png_encode_rgba(const rle_picture_t& picture);
