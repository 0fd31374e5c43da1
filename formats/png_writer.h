// A small PNG writer for pictures people look at (previews, screenshots):
// 8-bit RGB, each row filtered, compressed with zlib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes for `width` × `height` pixels given as rows of red, green,
// blue bytes, top to bottom.
std::vector<uint8_t> png_encode_rgb(int width, int height, const std::vector<uint8_t>& rgb);
// Writes png_encode_rgb's bytes to `path`, whole or not at all (files/files.h);
// false, with `problem`, when the file cannot be written.
bool png_write_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   std::string& problem);
