// Tilesets and clipped opaque block drawing onto the background.
#include "engine/bk_tile.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/bk_backgrnd.h"

namespace {

constexpr size_t HEADER_SIZE = 6;

// Big-endian: the bytes 0x01 0x02 give 258.
uint16_t read_u16be(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The part of a block that lands on the background. Offsets are in pixels.
struct clip_t {
  uint16_t* destination;  // first covered background pixel
  int64_t source_offset;  // first drawn source pixel
  int64_t columns;
  int64_t rows;
  // Distance between background rows, in pixels.
  int64_t background_width;
  // Distance between source rows: the unclipped block width, so clipped rows still step over whole
  // source rows.
  int64_t source_width;
};

// False when no pixel of the block is on the background. 64-bit arithmetic
// throughout, so coordinates near the int limits cannot overflow.
bool clip(int width, int height, int x, int y, clip_t* out) {
  // Left at 0 should the call not set them, so that every block then clips to nothing.
  int32_t background_width = 0;
  int32_t background_height = 0;
  uint16_t* fb = bk_backgrnd_fb(&background_width, &background_height);
  int64_t left = x;
  int64_t top = y;
  int64_t columns = width;
  int64_t rows = height;
  int64_t source_offset = 0;
  // Example: x = −3, width 10 gives left 0, columns 7, and the first 3 source pixels of each row
  // skipped.
  if (left < 0) {
    columns += left;
    source_offset -= left;
    left = 0;
  }
  // Example: a 320-wide background, left 315, columns 10 gives columns 5.
  if (left + columns > background_width) columns = background_width - left;
  // Rows cut off at the top skip whole source rows: y = −2 with width 10 adds 20 to source_offset.
  if (top < 0) {
    rows += top;
    source_offset -= top * width;
    top = 0;
  }
  if (top + rows > background_height) rows = background_height - top;
  // A zero or negative size, or a block wholly past any edge (negative columns or rows), ends
  // here.
  if (columns <= 0 || rows <= 0) return false;
  out->destination = fb + top * background_width + left;
  out->source_offset = source_offset;
  out->columns = columns;
  out->rows = rows;
  out->background_width = background_width;
  out->source_width = width;
  return true;
}

// The offset is computed in 64 bits, so index × size cannot overflow int.
const uint16_t* tile_pixels(const bk_tileset_t* tileset, int index) {
  if (index < 0 || index >= tileset->num_tiles) return nullptr;
  return tileset->data + static_cast<int64_t>(index) * tileset->size;
}

}  // namespace

bk_tileset_t* bk_tileset_create(const void* data, size_t size) {
  if (size < HEADER_SIZE) return nullptr;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t width = read_u16be(bytes);
  uint64_t height = read_u16be(bytes + 2);
  uint64_t num_tiles = read_u16be(bytes + 4);
  uint64_t tile_size = width * height;
  // Keeps the pixel count per tile within the int32_t field it is stored in.
  if (tile_size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  // At most 65535^3 × 2 < 2^50: no overflow.
  if (size - HEADER_SIZE < tile_size * num_tiles * 2) return nullptr;
  // An odd trailing byte is dropped by the division.
  size_t words = (size - HEADER_SIZE) / 2;
  // The header and every word share one block, through the flexible array member.
  auto* tileset = static_cast<bk_tileset_t*>(std::malloc(sizeof(bk_tileset_t) + words * sizeof(uint16_t)));
  if (tileset == nullptr) return nullptr;
  tileset->width = static_cast<int32_t>(width);
  tileset->height = static_cast<int32_t>(height);
  tileset->size = static_cast<int32_t>(tile_size);
  tileset->num_tiles = static_cast<int32_t>(num_tiles);
  const uint8_t* word = bytes + HEADER_SIZE;
  // Converts each big-endian word to machine order.
  for (size_t i = 0; i < words; ++i, word += 2) tileset->data[i] = read_u16be(word);
  return tileset;
}

uint16_t* bk_tile_blit(int width, int height, const uint16_t* pixels, int x, int y, uint16_t* saved) {
  clip_t c;
  if (!clip(width, height, x, y, &c)) return saved;
  size_t row_bytes = static_cast<size_t>(c.columns) * sizeof(uint16_t);
  uint16_t* destination = c.destination;
  const uint16_t* source = pixels + c.source_offset;
  for (int64_t row = 0; row < c.rows; ++row) {
    // Saving comes before drawing; in the other order the saved area would hold the block's own
    // pixels.
    std::memcpy(saved, destination, row_bytes);
    std::memcpy(destination, source, row_bytes);
    // Saved rows are packed at the clipped width, not `width`, so only the same clip can read them
    // back.
    saved += c.columns;
    destination += c.background_width;
    source += c.source_width;
  }
  return saved;
}

// Recomputes the clip from the current background; if the background's size changed since the
// blit, the packed rows land differently.
void bk_tile_unblit(int width, int height, int x, int y, const uint16_t* saved) {
  clip_t c;
  if (!clip(width, height, x, y, &c)) return;
  size_t row_bytes = static_cast<size_t>(c.columns) * sizeof(uint16_t);
  uint16_t* destination = c.destination;
  for (int64_t row = 0; row < c.rows; ++row) {
    std::memcpy(destination, saved, row_bytes);
    saved += c.columns;
    destination += c.background_width;
  }
}

void bk_tile_blit_nobg(int width, int height, const uint16_t* pixels, int x, int y) {
  clip_t c;
  if (!clip(width, height, x, y, &c)) return;
  size_t row_bytes = static_cast<size_t>(c.columns) * sizeof(uint16_t);
  uint16_t* destination = c.destination;
  const uint16_t* source = pixels + c.source_offset;
  for (int64_t row = 0; row < c.rows; ++row) {
    std::memcpy(destination, source, row_bytes);
    destination += c.background_width;
    source += c.source_width;
  }
}

// An index out of range returns `saved` unchanged, so a caller's save cursor stays where it was.
uint16_t* bk_tileset_blit(const bk_tileset_t* tileset, int index, int x, int y, uint16_t* saved) {
  const uint16_t* pixels = tile_pixels(tileset, index);
  if (pixels == nullptr) return saved;
  return bk_tile_blit(tileset->width, tileset->height, pixels, x, y, saved);
}

// No index is needed: only the tile size and position decide where the saved pixels go back.
void bk_tileset_unblit(const bk_tileset_t* tileset, int x, int y, const uint16_t* saved) {
  bk_tile_unblit(tileset->width, tileset->height, x, y, saved);
}

void bk_tileset_blit_nobg(const bk_tileset_t* tileset, int index, int x, int y) {
  const uint16_t* pixels = tile_pixels(tileset, index);
  if (pixels == nullptr) return;
  bk_tile_blit_nobg(tileset->width, tileset->height, pixels, x, y);
}
