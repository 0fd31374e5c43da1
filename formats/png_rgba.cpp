// PNG reading (zlib's inflate, our own chunk walk and row filters) and RGBA
// PNG writing for the authoring tools.
#include "formats/png_rgba.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Image data longer than this are refused before they are gathered: the
// largest picture read, PNG_MAX_PIXELS in RGBA, stored without compression
// takes a quarter of it.
constexpr uint64_t MAX_COMPRESSED_BYTES = 256u << 20;

// IHDR colour type values; any other value is refused by refuse_header as a type that does not
// exist.
enum colour_type_t : uint8_t { GRAY = 0, RGB = 2, PALETTE = 3, GRAY_ALPHA = 4, RGBA = 6 };

uint32_t get32(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

const char* colour_type_name(uint8_t type) {
  switch (type) {
    case GRAY: return "gray";
    case RGB: return "RGB";
    case PALETTE: return "palette";
    case GRAY_ALPHA: return "gray with alpha";
    case RGBA: return "RGBA";
    default: return "unknown colour type";
  }
}

// Samples a stored pixel holds; a palette pixel is one index sample. Unlisted types count as four,
// which is reached only for RGBA once refuse_header has run.
int channels_of(uint8_t type) {
  switch (type) {
    case GRAY: return 1;
    case RGB: return 3;
    case PALETTE: return 1;
    case GRAY_ALPHA: return 2;
    default: return 4;
  }
}

// Filter type 4's predictor: from p = a + b - c, returns whichever of left, up and up-left is
// nearest, ties going to left, then up. For a=10, b=20, c=15, p is 15 and c wins at distance 0.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  int p = int(a) + int(b) - int(c);
  int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

struct header_t {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 0;
  uint8_t colour = 0;
  uint8_t interlace = 0;
};

// Why this header cannot be read, or empty.
std::string refuse_header(const header_t& h, uint8_t compression, uint8_t filter) {
  // Checks run in a fixed order and the first failure names the message: methods, a zero side, a
  // side over 65535, the pixel count, colour type and depth, then interlacing.
  std::string what = std::to_string(h.depth) + "-bit " + colour_type_name(h.colour) + " PNG";
  if (compression != 0 || filter != 0) return "PNG with an unknown compression or filter method";
  if (h.width == 0 || h.height == 0) return "PNG of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                                            " pixels; a picture needs at least one pixel";
  if (h.width > 65535 || h.height > 65535)
    return "PNG of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
           " pixels; a picture is at most 65535 pixels on a side";
  // The product is taken in 64 bits; 4096 x 4097 passes the side test and fails here.
  if (uint64_t(h.width) * h.height > PNG_MAX_PIXELS)
    return "PNG of " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels; a picture has at most " +
           std::to_string(PNG_MAX_PIXELS) + " (4096 x 4096)";
  bool depth_ok = false;
  switch (h.colour) {
    case GRAY: depth_ok = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8; break;
    case PALETTE: depth_ok = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8; break;
    case RGB:
    case GRAY_ALPHA:
    case RGBA: depth_ok = h.depth == 8; break;
    default: return "PNG of colour type " + std::to_string(h.colour) + ", which does not exist";
  }
  if (!depth_ok) return what + "; qvr reads 8-bit gray, gray with alpha, RGB, RGBA or palette PNGs";
  if (h.interlace != 0) return "interlaced (Adam7) " + what + "; save it without interlacing";
  return {};
}

// Inflates the joined IDAT data into exactly `expected` bytes. The output
// grows as the data inflate, so a small file that claims a huge picture costs
// only what its data really hold.
bool inflate_exact(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& out, size_t expected,
                   std::string& problem) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    problem = "out of memory inflating the PNG";
    return false;
  }
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  // Starts at 1 MiB, or less for a smaller picture, and doubles as it fills: for 5 MiB expected
  // the sizes go 1, 2, 4, then 5 MiB.
  out.resize(std::min<size_t>(expected, 1u << 20));
  size_t produced = 0;
  int result = Z_OK;
  for (;;) {
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    result = inflate(&stream, Z_NO_FLUSH);
    produced = out.size() - stream.avail_out;
    // Anything but Z_OK ends the loop: Z_STREAM_END, Z_BUF_ERROR when no progress was possible, or
    // an error.
    if (result != Z_OK) break;
    if (stream.avail_out == 0) {
      // Only at full size is one more byte asked for; if zlib writes it the data are too long, and
      // the private code Z_DATA_ERROR + 100 marks that case.
      if (out.size() == expected) {
        // Full: the data must end here, with no byte more.
        uint8_t extra;
        stream.next_out = &extra;
        stream.avail_out = 1;
        result = inflate(&stream, Z_NO_FLUSH);
        if (stream.avail_out == 0) result = Z_DATA_ERROR + 100;  // more bytes than the size needs
        break;
      }
      out.resize(std::min(expected, out.size() * 2));
    } else if (stream.avail_in == 0) {
      break;  // the data end before the stream does
    }
  }
  inflateEnd(&stream);
  // Success needs the stream's end and exactly the rows' bytes; the one-byte probe leaves produced
  // alone, so a stream ending there counts as exact.
  if (result == Z_STREAM_END && produced == expected) return true;
  // A stream whose input ran out first ends as Z_OK or Z_BUF_ERROR and is reported as too short.
  if (result == Z_DATA_ERROR + 100 || (result == Z_STREAM_END && produced > expected))
    problem = "damaged PNG: its image data hold more bytes than its size needs";
  else if (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR)
    problem = "damaged PNG: its image data hold fewer bytes than its size needs";
  else
    problem = "damaged PNG: its image data do not inflate";
  return false;
}

}  // namespace

// Reads only the header bytes: IHDR's length at 8, type at 12, body at 16 and CRC at 29, the CRC
// taken over the 17 bytes of type and body.
bool png_read_size(std::span<const uint8_t> start, uint32_t& width, uint32_t& height, std::string& problem) {
  if (start.size() < 8 || std::memcmp(start.data(), SIGNATURE, 8) != 0) {
    problem = "not a PNG file";
    return false;
  }
  // The decoder's own messages, for the same faults of the same bytes.
  if (start.size() < 20) {
    // Twenty bytes are the signature plus the 12 the decoder needs before reading any chunk.
    problem = "damaged PNG: it ends before its IEND chunk";
  } else if (std::memcmp(&start[12], "IHDR", 4) != 0) {
    problem = "damaged PNG: it does not start with an IHDR chunk";
  } else if (get32(&start[8]) != 13) {
    problem = "damaged PNG: bad IHDR chunk";
  } else if (start.size() < PNG_HEADER_BYTES) {
    // With length 13, the chunk ends at PNG_HEADER_BYTES.
    problem = "damaged PNG: a chunk runs past the end of the file";
  } else if (crc32(0, &start[12], 17) != get32(&start[29])) {
    problem = "damaged PNG: the checksum of its IHDR chunk is wrong";
  } else {
    const uint8_t* body = &start[16];
    header_t h = {get32(body), get32(body + 4), body[8], body[9], body[12]};
    problem = refuse_header(h, body[10], body[11]);
    width = h.width;
    height = h.height;
  }
  return problem.empty();
}

// Walks the chunks once checking each CRC, keeps IHDR, PLTE, tRNS and the joined IDAT bodies,
// inflates them to exactly the rows' size, then unfilters each row in place and converts it to
// RGBA.
bool png_decode_rgba(std::span<const uint8_t> file, rle_picture_t& picture, std::string& problem) {
  if (file.size() < 8 || std::memcmp(file.data(), SIGNATURE, 8) != 0) {
    problem = "not a PNG file";
    return false;
  }
  header_t h;
  bool have_header = false, ended = false;
  std::vector<uint8_t> compressed;
  std::array<uint8_t, 4 * 256> palette{};  // RGBA, alpha 255 unless tRNS says otherwise
  size_t palette_size = 0;
  bool have_key = false;
  // tRNS colour key as 16-bit samples: one for gray, three for RGB.
  uint16_t key[3] = {0, 0, 0};
  size_t at = 8;
  while (!ended) {
    if (file.size() - at < 12) {
      problem = "damaged PNG: it ends before its IEND chunk";
      return false;
    }
    uint32_t length = get32(&file[at]);
    // Compared with the room left, not at + length, so no sum can overflow; at never passes the
    // file size since it only grows by chunks that fit.
    if (length > file.size() - at - 12) {
      problem = "damaged PNG: a chunk runs past the end of the file";
      return false;
    }
    std::string_view type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const uint8_t* body = &file[at + 8];
    uint32_t crc = static_cast<uint32_t>(crc32(0, &file[at + 4], length + 4));
    if (crc != get32(body + length)) {
      problem = "damaged PNG: the checksum of its " + std::string(type) + " chunk is wrong";
      return false;
    }
    at += 12 + size_t(length);
    // Checked after the CRC, so a damaged first chunk reads as a bad checksum.
    if (!have_header && type != "IHDR") {
      problem = "damaged PNG: it does not start with an IHDR chunk";
      return false;
    }
    if (type == "IHDR") {
      if (length != 13 || have_header) {
        problem = "damaged PNG: bad IHDR chunk";
        return false;
      }
      h = {get32(body), get32(body + 4), body[8], body[9], body[12]};
      problem = refuse_header(h, body[10], body[11]);
      if (!problem.empty()) return false;
      have_header = true;
    } else if (type == "PLTE") {
      // 1 to 256 entries, stored as RGBA with alpha 255 until tRNS; a PLTE in a non-palette
      // picture is kept but never used.
      if (length % 3 != 0 || length / 3 > 256 || length == 0) {
        problem = "damaged PNG: bad PLTE chunk";
        return false;
      }
      palette_size = length / 3;
      for (size_t i = 0; i < palette_size; ++i) {
        std::memcpy(&palette[i * 4], body + i * 3, 3);
        palette[i * 4 + 3] = 255;
      }
    } else if (type == "tRNS") {
      if (h.colour == PALETTE) {
        // A tRNS before PLTE meets a palette_size of 0 and is refused unless empty; entries past
        // its length keep alpha 255.
        if (length > palette_size) {
          problem = "damaged PNG: its tRNS chunk has more entries than its palette";
          return false;
        }
        for (size_t i = 0; i < length; ++i) palette[i * 4 + 3] = body[i];
      } else if ((h.colour == GRAY && length == 2) || (h.colour == RGB && length == 6)) {
        have_key = true;
        for (uint32_t i = 0; i < length / 2; ++i) key[i] = uint16_t(body[2 * i] << 8 | body[2 * i + 1]);
      } else {
        problem = "damaged PNG: bad tRNS chunk";
        return false;
      }
    } else if (type == "IDAT") {
      // Tested before copying; both terms are bounded, so the sum cannot overflow.
      if (compressed.size() + length > MAX_COMPRESSED_BYTES) {
        problem = "PNG too big for a ROM";
        return false;
      }
      compressed.insert(compressed.end(), body, body + length);
    } else if (type == "IEND") {
      ended = true;
    } else if (type[0] >= 'A' && type[0] <= 'Z') {
      problem = "PNG with a critical chunk qvr does not know (" + std::string(type) + ")";
      return false;
    }
  }
  if (h.colour == PALETTE && palette_size == 0) {
    problem = "damaged PNG: a palette picture without a PLTE chunk";
    return false;
  }

  const int channels = channels_of(h.colour);
  const size_t bits_per_pixel = size_t(channels) * h.depth;
  // For a 4-bit palette picture 5 wide: 4 bits a pixel, (20 + 7) / 8 = 3 row bytes, left distance
  // 1; 8-bit RGB at that width has 15 row bytes and distance 3.
  const size_t row_bytes = (size_t(h.width) * bits_per_pixel + 7) / 8;
  const size_t pixel_bytes = std::max<size_t>(1, bits_per_pixel / 8);  // the filters' left neighbour distance
  std::vector<uint8_t> raw;
  // One filter-type byte precedes each row.
  if (!inflate_exact(compressed, raw, (row_bytes + 1) * h.height, problem)) return false;

  std::vector<uint8_t> previous(row_bytes, 0);
  picture.width = static_cast<int>(h.width);
  picture.height = static_cast<int>(h.height);
  picture.rgba.assign(size_t(h.width) * h.height * 4, 0);
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t filter = raw[y * (row_bytes + 1)];
    uint8_t* row = &raw[y * (row_bytes + 1) + 1];
    for (size_t i = 0; i < row_bytes; ++i) {
      // Unfiltering runs in place left to right, so left and previous hold unfiltered bytes; bytes
      // left of the first pixel, and the row above the first, count as zero.
      uint8_t left = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
      uint8_t up = previous[i];
      uint8_t up_left = i >= pixel_bytes ? previous[i - pixel_bytes] : 0;
      switch (filter) {
        case 0: break;
        case 1: row[i] = uint8_t(row[i] + left); break;
        case 2: row[i] = uint8_t(row[i] + up); break;
        // The sum is taken in int, so left 200 and up 100 add 150, not a wrapped byte.
        case 3: row[i] = uint8_t(row[i] + (int(left) + int(up)) / 2); break;
        case 4: row[i] = uint8_t(row[i] + paeth(left, up, up_left)); break;
        default:
          problem = "damaged PNG: row " + std::to_string(y) + " has the unknown filter " + std::to_string(filter);
          return false;
      }
    }
    std::memcpy(previous.data(), row, row_bytes);
    uint8_t* out = &picture.rgba[size_t(y) * h.width * 4];
    for (uint32_t x = 0; x < h.width; ++x, out += 4) {
      if (h.colour == PALETTE || (h.colour == GRAY && h.depth < 8)) {
        size_t bit = size_t(x) * h.depth;
        // Samples pack most significant bits first: depth 2 and x = 5 give bit 10, so byte 1,
        // shift 8 - 2 - 2 = 4, mask 3.
        unsigned value = (row[bit / 8] >> (8 - h.depth - bit % 8)) & ((1u << h.depth) - 1);
        if (h.colour == PALETTE) {
          if (value >= palette_size) {
            problem = "damaged PNG: a pixel uses palette entry " + std::to_string(value) + " of " +
                      std::to_string(palette_size);
            return false;
          }
          std::memcpy(out, &palette[value * 4], 4);
        } else {
          // At depth 2, value 2 becomes 2 * 255 / 3 = 170; the key is compared with the unscaled
          // value.
          uint8_t gray = static_cast<uint8_t>(value * 255 / ((1u << h.depth) - 1));
          out[0] = out[1] = out[2] = gray;
          out[3] = have_key && value == key[0] ? 0 : 255;
        }
        continue;
      }
      const uint8_t* in = row + size_t(x) * channels;
      switch (h.colour) {
        case GRAY:
          out[0] = out[1] = out[2] = in[0];
          // An 8-bit sample matches only a key below 256.
          out[3] = have_key && in[0] == key[0] ? 0 : 255;
          break;
        case GRAY_ALPHA:
          out[0] = out[1] = out[2] = in[0];
          out[3] = in[1];
          break;
        case RGB:
          std::memcpy(out, in, 3);
          out[3] = have_key && in[0] == key[0] && in[1] == key[1] && in[2] == key[2] ? 0 : 255;
          break;
        default: std::memcpy(out, in, 4); break;
      }
    }
  }
  return true;
}

// Every row uses filter none and is compressed at zlib's level 9 inside IHDR, IDAT and IEND
// chunks; a failed compress2 is thrown as std::bad_alloc.
std::vector<uint8_t> png_encode_rgba(const rle_picture_t& picture) {
  const size_t row_bytes = size_t(picture.width) * 4;
  std::vector<uint8_t> raw;
  raw.reserve((row_bytes + 1) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);  // filter: none
    const uint8_t* row = picture.rgba.data() + y * row_bytes;
    raw.insert(raw.end(), row, row + row_bytes);
  }
  uLongf compressed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> compressed(compressed_size);
  if (compress2(compressed.data(), &compressed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::bad_alloc();
  compressed.resize(compressed_size);

  std::vector<uint8_t> out(SIGNATURE, SIGNATURE + 8);
  // Big-endian length, then type and body, then the CRC of type and body counted from start.
  auto chunk = [&out](const char* type, const std::vector<uint8_t>& body) {
    put32(out, static_cast<uint32_t>(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  };
  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(picture.width));
  put32(header, static_cast<uint32_t>(picture.height));
  // Depth 8, colour type 6, then compression, filter and interlace methods 0.
  header.insert(header.end(), {8, RGBA, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", compressed);
  chunk("IEND", {});
  return out;
}
