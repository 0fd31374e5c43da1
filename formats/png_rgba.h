// PNG files with transparency: reading the pictures a game folder holds (for
// qvr and for the player running a folder), and writing run-length images
// back out as RGBA PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/rle_writer.h"

// Decodes a non-interlaced PNG of colour type gray, gray with alpha, RGB, RGBA
// (8 bits a sample) or palette (1, 2, 4 or 8 bits an index; gray may also use
// 1, 2 or 4 bits), with tRNS transparency, into `picture`. On failure returns
// false and says in `problem` what the file is and what is needed (without
// the file's name, which the caller knows).
bool png_decode_rgba(std::span<const uint8_t> file, rle_picture_t& picture, std::string& problem);

// The bytes a PNG's signature and IHDR chunk take at its start.
constexpr size_t PNG_HEADER_BYTES = 33;

// The most pixels a picture read has: 4096 × 4096 (a picture is at most
// 65535 on a side as well). Decoding holds up to 16 bytes a pixel at once
// (the inflated rows, the RGBA picture, the run-length image as it grows and
// its copy), 256 MiB at this bound; and an opaque picture this large is
// already 32 MiB in a ROM, more than a hundred screens of 480 × 272.
constexpr uint64_t PNG_MAX_PIXELS = uint64_t(4096) * 4096;

// The size of the picture a PNG holds, read from its first PNG_HEADER_BYTES
// bytes (or fewer, for a shorter file) and judged as png_decode_rgba judges
// it, so that a picture too large to decode is refused before the file is
// read. False, with `problem`, for a header png_decode_rgba would refuse.
bool png_read_size(std::span<const uint8_t> start, uint32_t& width, uint32_t& height, std::string& problem);

// An 8-bit RGBA PNG of the picture, compressed, no interlacing; the same
// picture always gives the same bytes.
std::vector<uint8_t> png_encode_rgba(const rle_picture_t& picture);
