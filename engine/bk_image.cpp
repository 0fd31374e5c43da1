// Run-length images: checked decoding, and clipped drawing that blit and
// unblit walk identically so that an unblit restores exactly what a blit changed.
#include "engine/bk_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/bk_backgrnd.h"

namespace {

constexpr size_t HEADER_BYTES = 8;

uint16_t read_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t read_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint16_t run_code(uint16_t header) { return header >> 13; }
uint16_t run_length(uint16_t header) { return header & 0x1FFF; }

// Words that follow a run's header.
uint32_t payload_words(uint16_t header) {
  switch (run_code(header)) {
    case 0: return 0;
    case 5: return 3;
    case 6: return 2;
    case 7: return 1;
    default: return run_length(header);
  }
}

// A row's runs: the word after its run-count word, and the count.
struct row_t {
  const uint16_t* runs;
  uint32_t count;
};

row_t row_of(const bk_image_t* image, int32_t row) {
  const auto* first = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(image->rows) +
                                                        image->rows[row]);
  uint16_t k = first[0];
  return {first + k + 1, first[k]};
}

// Checks one row's runs against the run data's `words` words, from word
// `start`; adds the pixels that codes 1 to 4 cover within `width` to `covered`.
bool check_row(const uint16_t* words, size_t word_count, size_t start, int32_t width, uint64_t& covered) {
  if (start >= word_count) return false;
  size_t count_index = start + words[start];
  if (count_index >= word_count) return false;
  size_t index = count_index + 1;
  int64_t column = 0;
  for (uint32_t run = 0; run < words[count_index]; ++run) {
    if (index >= word_count) return false;
    uint16_t header = words[index];
    if (payload_words(header) > word_count - index - 1) return false;
    index += 1 + payload_words(header);
    uint16_t code = run_code(header);
    if (code <= BK_RUN_OPAQUE) {
      if (code != BK_RUN_TRANSPARENT)
        covered += static_cast<uint64_t>(std::max<int64_t>(0, std::min<int64_t>(column + run_length(header), width) - column));
      column += run_length(header);
    }
  }
  return true;
}

// The three ways of applying a run's pixels.
enum class pass_t { save_and_draw, restore, draw, count };

// Runs are mostly a few pixels long: those are copied in place, without a
// call to memcpy.
inline void copy_pixels(uint16_t* destination, const uint16_t* source, int64_t count) {
  if (count <= 8) {
    for (int64_t i = 0; i < count; ++i) destination[i] = source[i];
  } else {
    std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(uint16_t));
  }
}

void draw_pixels(uint16_t* destination, const uint16_t* source, int64_t count, uint16_t code) {
  switch (code) {
    case BK_RUN_QUARTER:
      for (int64_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>(((destination[i] & 0xE79Cu) * 3 + (source[i] & 0xE79Cu)) >> 2);
      break;
    case BK_RUN_HALF:
      for (int64_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>(((destination[i] & 0xF7DEu) + (source[i] & 0xF7DEu)) >> 1);
      break;
    case BK_RUN_THREE_QUARTERS:
      for (int64_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>(((destination[i] & 0xE79Cu) + (source[i] & 0xE79Cu) * 3) >> 2);
      break;
    default:
      copy_pixels(destination, source, count);
      break;
  }
}

// The walk shared by blit, unblit and blit_nobg. Draws rows clipped to the
// background vertically and, column by column, to both the background and
// the image's own width, so nothing outside the background is touched.
template <pass_t mode, typename Saved>
Saved walk(const bk_image_t* image, int32_t x, int32_t y, Saved saved) {
  int32_t background_width, background_height;
  uint16_t* fb = bk_backgrnd_fb(&background_width, &background_height);
  if (fb == nullptr) return saved;

  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + image->width, background_width);
  if (right <= left) return saved;

  int64_t first_row = 0;
  int64_t start_row = y;
  int64_t row_count = image->height;
  if (y < 0) {
    first_row = -static_cast<int64_t>(y);
    start_row = 0;
    row_count += y;
  }
  if (start_row + row_count > background_height) row_count = background_height - start_row;

  for (int64_t drawn = 0; drawn < row_count; ++drawn) {
    uint16_t* line = fb + (start_row + drawn) * background_width;
    row_t row = row_of(image, static_cast<int32_t>(first_row + drawn));
    const uint16_t* word = row.runs;
    int64_t column = x;
    for (uint32_t run = 0; run < row.count && column < right; ++run) {
      uint16_t header = *word++;
      uint16_t code = run_code(header);
      const uint16_t* payload = word;
      word += payload_words(header);
      if (code > BK_RUN_OPAQUE) continue;
      int64_t length = run_length(header);
      int64_t from = std::max(column, left);
      int64_t to = std::min(column + length, right);
      if (code != BK_RUN_TRANSPARENT && from < to) {
        [[maybe_unused]] uint16_t* destination = line + from;
        int64_t count = to - from;
        if constexpr (mode == pass_t::restore) {
          copy_pixels(destination, saved, count);
        } else if constexpr (mode != pass_t::count) {
          if constexpr (mode == pass_t::save_and_draw) copy_pixels(saved, destination, count);
          draw_pixels(destination, payload + (from - column), count, code);
        }
        if constexpr (mode != pass_t::draw) saved += count;
      }
      column += length;
    }
  }
  return saved;
}

}  // namespace

bk_image_t* bk_image_create(const void* data, size_t size, bool* invalid) {
  bool ignored;
  if (invalid == nullptr) invalid = &ignored;
  *invalid = true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || size < HEADER_BYTES) return nullptr;
  int32_t width = read_be16(bytes);
  int32_t height = read_be16(bytes + 2);
  size_t table_bytes = 4 * static_cast<size_t>(height);
  if (table_bytes > size - HEADER_BYTES) return nullptr;
  *invalid = false;
  size_t word_count = (size - HEADER_BYTES - table_bytes) / 2;

  const size_t bytes_needed = sizeof(bk_image_t) + table_bytes + 2 * word_count;
  auto* image = static_cast<bk_image_t*>(std::malloc(bytes_needed));
  if (image == nullptr) return nullptr;
  image->bytes = bytes_needed;
  image->refs = 0;
  image->width = width;
  image->height = height;
  image->used = read_be32(bytes + 4);
  image->rows = reinterpret_cast<uint32_t*>(image + 1);
  auto* words = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(image->rows) + table_bytes);
  const uint8_t* run_data = bytes + HEADER_BYTES + table_bytes;
  for (size_t i = 0; i < word_count; ++i) words[i] = read_be16(run_data + 2 * i);

  uint64_t covered = 0;
  for (int32_t row = 0; row < height; ++row) {
    uint32_t offset = read_be32(bytes + HEADER_BYTES + 4 * static_cast<size_t>(row));
    // Rows start on a word; their runs must lie inside the run data.
    if (offset % 2 != 0 || !check_row(words, word_count, offset / 2, width, covered)) {
      *invalid = true;
      std::free(image);
      return nullptr;
    }
    image->rows[row] = static_cast<uint32_t>(offset + table_bytes);
  }
  image->covered = static_cast<uint32_t>(std::min<uint64_t>(covered, UINT32_MAX));
  return image;
}

uint32_t bk_image_covered(const bk_image_t* image, int32_t x, int32_t y) {
  return static_cast<uint32_t>(walk<pass_t::count>(image, x, y, uint64_t{0}));
}

uint16_t* bk_image_blit(const bk_image_t* image, int32_t x, int32_t y, uint16_t* saved) {
  return walk<pass_t::save_and_draw>(image, x, y, saved);
}

void bk_image_unblit(const bk_image_t* image, int32_t x, int32_t y, const uint16_t* saved) {
  walk<pass_t::restore>(image, x, y, saved);
}

void bk_image_blit_nobg(const bk_image_t* image, int32_t x, int32_t y) {
  walk<pass_t::draw>(image, x, y, static_cast<uint16_t*>(nullptr));
}

bk_imageset_t* bk_imageset_create(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || size < 2) return nullptr;
  uint16_t count = read_be16(bytes);
  auto* set = static_cast<bk_imageset_t*>(std::malloc(sizeof(bk_imageset_t) + count * sizeof(bk_image_t*)));
  if (set == nullptr) return nullptr;
  set->count = 0;
  size_t position = 2;
  for (uint16_t i = 0; i < count; ++i) {
    bk_image_t* image = nullptr;
    if (size - position >= 4) {
      uint32_t length = read_be32(bytes + position);
      position += 4;
      if (length <= size - position) image = bk_image_create(bytes + position, length);
      position += length;
    }
    if (image == nullptr) {
      bk_imageset_destroy(set);
      return nullptr;
    }
    set->images[set->count++] = image;
  }
  return set;
}

void bk_imageset_destroy(bk_imageset_t* set) {
  for (uintptr_t i = set->count; i > 0; --i) std::free(set->images[i - 1]);
  std::free(set);
}
