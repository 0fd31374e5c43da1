// PNG writing without a compression library: stored deflate blocks with our
// own CRC-32 and Adler-32. Big files, but simple and dependency-free.
#include "tools/png_writer.h"

#include <algorithm>
#include <cstdio>

namespace {

// Each table entry is its index shifted right eight times, XORed with the reflected CRC-32
// polynomial that PNG uses whenever the low bit is set. The table is built once, on the first
// call. The running value starts as all ones and is inverted at the end, as the standard CRC-32
// requires.
uint32_t crc32(const uint8_t* data, size_t size) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = ~0u;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Big-endian, most significant byte first, which is how PNG stores every length and number.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The CRC covers the four type bytes and the data but not the length. That is why it is taken from
// `start`, which is recorded after the length has been put.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

// `rgb` must hold width * height * 3 bytes, with rows from top to bottom. Each raw row is one
// filter byte (0, none) followed by its pixels.
std::vector<uint8_t> png_encode_rgb(int width, int height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const uint8_t* row = rgb.data() + static_cast<size_t>(y) * width * 3;
    raw.insert(raw.end(), row, row + static_cast<size_t>(width) * 3);
  }
  // A stored deflate block holds at most 65535 bytes.
  std::vector<uint8_t> zlib = {0x78, 0x01};
  zlib.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
  // The `at == 0` test means an empty image still gets one final stored block of length 0, after
  // which the break ends the loop. For example, 200000 raw bytes give blocks of 65535, 65535 and
  // 65535, then a last one of 3395.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    // The block's first byte: 1 sets BFINAL on the last block and 0 leaves it clear. The two type
    // bits stay 00, meaning stored.
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    // LEN and then NLEN, its ones' complement, both little-endian as deflate has them, unlike the
    // big-endian PNG numbers around them.
    zlib.insert(zlib.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                             static_cast<uint8_t>(~n >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    if (raw.empty()) break;
  }
  // Adler-32 of the uncompressed rows, the zlib trailer: `a` is 1 plus the sum of the bytes, and
  // `b` is the sum of `a` after each byte, both modulo 65521. They are put as b in the high half
  // and a in the low half.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(zlib, b << 16 | a);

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

// Returns false when the file cannot be opened, when fewer bytes than the PNG are written, or when
// closing fails. fclose runs even after a short write, so the handle is always released.
bool png_write_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> png = png_encode_rgb(width, height, rgb);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  return std::fclose(file) == 0 && written;
}
