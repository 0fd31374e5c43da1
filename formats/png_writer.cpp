// PNG writing: RGB rows, each filtered, compressed with zlib.
#include "formats/png_writer.h"

#include <zlib.h>

#include <algorithm>

#include "files/files.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Writes a chunk as big-endian length, type, data, then the CRC zlib computes over type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

// Rows are first copied in behind a filter byte, then filtered in place; zlib level 6 compresses
// them, and on failure an empty vector is returned, which png_write_rgb reports.
std::vector<uint8_t> png_encode_rgb(int width, int height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const uint8_t* row = rgb.data() + static_cast<size_t>(y) * width * 3;
    raw.insert(raw.end(), row, row + static_cast<size_t>(width) * 3);
  }
  // Each row filtered by its difference from the pixel to its left ("sub"),
  // which turns an LCD's flat areas into runs of zeros for zlib.
  for (int y = 0; y < height; ++y) {
    uint8_t* row = raw.data() + static_cast<size_t>(y) * (static_cast<size_t>(width) * 3 + 1);
    // Filter type 1, sub.
    row[0] = 1;
    // Runs from the last byte back to the fourth, so each subtraction still sees its left
    // neighbour unfiltered; the first pixel's three bytes stay as they are, since the byte before
    // it counts as zero. Row index 0 is the filter byte.
    for (size_t x = static_cast<size_t>(width) * 3; x > 3; --x) row[x] = static_cast<uint8_t>(row[x] - row[x - 3]);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> zlib(packed_size);
  // compressBound leaves room for any result; the buffer is then cut to the size compress2
  // reports.
  if (compress2(zlib.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  zlib.resize(packed_size);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, no interlace
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", zlib);
  put_chunk(out, "IEND", {});
  return out;
}

// Encodes first, so an empty result is reported before anything is written.
bool png_write_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   std::string& problem) {
  std::vector<uint8_t> png = png_encode_rgb(width, height, rgb);
  if (png.empty()) {
    problem = "cannot write " + path + ": the picture does not compress";
    return false;
  }
  return file_write_whole(path, png, problem);
}
