// Run-length images: checked decoding, and clipped drawing that blit and
// unblit walk identically so that an unblit restores exactly what a blit changed.
#include "engine/bk_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the processor may have AVX2, spans of sixteen pixels or more are
// drawn sixteen at a time when it does.
#if defined(__x86_64__) && defined(__GNUC__)
#define BK_IMAGE_AVX2 1
#include <immintrin.h>
#endif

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

// ---- Spans: every pixel of a row between its first covered one and its
// last, ready to draw without branches.

// The blend of run codes 1 to 3 takes a quarter, a half or three quarters of
// each channel of the background and of the picture, each with its low bits
// cleared first so that nothing carries into the next channel.
constexpr uint16_t QUARTER_MASK = 0xE79C;
constexpr uint16_t HALF_MASK = 0xF7DE;

// How much of the background a span pixel keeps, as the factor of a 16-bit
// multiply whose high half is taken (0xC000: three quarters), and KEEP_ALL
// for a pixel the image leaves transparent. Multiplying a masked channel
// value by these is exact: the mask cleared the bits the shares drop.
constexpr uint16_t KEEP_THREE_QUARTERS = 0xC000;
constexpr uint16_t KEEP_HALF = 0x8000;
constexpr uint16_t KEEP_QUARTER = 0x4000;
constexpr uint16_t KEEP_NONE = 0;
constexpr uint16_t KEEP_ALL = 1;

struct span_row_t {
  uint32_t at;       // the index of its first pixel among the spans' pixels
  uint16_t first;    // the column of its first pixel
  uint16_t count;    // its pixels; 0 for a row that covers none
  uint16_t covered;  // those that runs of codes 1 to 4 cover
  uint16_t unused;
};

// The allocation: the record, the rows, what each pixel adds, what each keeps.
const span_row_t* span_rows(const bk_image_spans_t* spans) { return reinterpret_cast<const span_row_t*>(spans + 1); }
const uint16_t* span_adds(const bk_image_spans_t* spans) {
  return reinterpret_cast<const uint16_t*>(span_rows(spans) + spans->height);
}
const uint16_t* span_keeps(const bk_image_spans_t* spans) { return span_adds(spans) + spans->pixels; }

// What a picture pixel of a run code adds to the share of the background its code keeps.
uint16_t picture_share(uint16_t code, uint16_t pixel) {
  switch (code) {
    case BK_RUN_QUARTER: return static_cast<uint16_t>((pixel & QUARTER_MASK) >> 2);
    case BK_RUN_HALF: return static_cast<uint16_t>((pixel & HALF_MASK) >> 1);
    case BK_RUN_THREE_QUARTERS: return static_cast<uint16_t>(3 * ((pixel & QUARTER_MASK) >> 2));
    default: return pixel;
  }
}

uint16_t background_share(uint16_t code) {
  switch (code) {
    case BK_RUN_QUARTER: return KEEP_THREE_QUARTERS;
    case BK_RUN_HALF: return KEEP_HALF;
    case BK_RUN_THREE_QUARTERS: return KEEP_QUARTER;
    default: return KEEP_NONE;
  }
}

// Calls visit(code, from, to, payload) for each run of codes 1 to 4 of an
// image's row, cut at the image's width: columns from to to, the payload's
// first pixel at column from.
template <typename Visit>
void for_each_covering_run(const bk_image_t* image, int32_t row_index, Visit visit) {
  const row_t row = row_of(image, row_index);
  const uint16_t* word = row.runs;
  int64_t column = 0;
  for (uint32_t run = 0; run < row.count && column < image->width; ++run) {
    const uint16_t header = *word++;
    const uint16_t code = run_code(header);
    const uint16_t* payload = word;
    word += payload_words(header);
    if (code > BK_RUN_OPAQUE) continue;
    const int64_t to = std::min<int64_t>(column + run_length(header), image->width);
    if (code != BK_RUN_TRANSPARENT && column < to) visit(code, column, to, payload);
    column += run_length(header);
  }
}

// One span pixel drawn over the background pixel under it.
inline uint16_t draw_span_pixel(uint16_t background, uint16_t add, uint16_t keep) {
  const uint16_t mask = keep == KEEP_HALF ? HALF_MASK : QUARTER_MASK;
  const auto kept = static_cast<uint16_t>((static_cast<uint32_t>(background & mask) * keep) >> 16);
  return static_cast<uint16_t>(kept + (keep == KEEP_ALL ? background : 0) + add);
}

#if defined(__SSE2__)
// Eight at once, as draw_span_pixel draws one.
inline __m128i draw_span_pixels(__m128i background, __m128i add, __m128i keep) {
  const __m128i half = _mm_cmpeq_epi16(keep, _mm_set1_epi16(static_cast<int16_t>(KEEP_HALF)));
  const __m128i mask = _mm_or_si128(_mm_set1_epi16(static_cast<int16_t>(QUARTER_MASK)),
                                    _mm_and_si128(half, _mm_set1_epi16(static_cast<int16_t>(HALF_MASK ^ QUARTER_MASK))));
  const __m128i kept = _mm_mulhi_epu16(_mm_and_si128(background, mask), keep);
  const __m128i whole = _mm_and_si128(background, _mm_cmpeq_epi16(keep, _mm_set1_epi16(KEEP_ALL)));
  return _mm_add_epi16(_mm_add_epi16(kept, whole), add);
}

inline __m128i load8(const uint16_t* pixels) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)); }
inline void store8(uint16_t* pixels, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), value); }
#endif

// Stores `count` background pixels at `saved`, then draws the span's pixels over them.
void save_and_draw_span(uint16_t* line, uint16_t* saved, const uint16_t* adds, const uint16_t* keeps, int64_t count) {
#if defined(__SSE2__)
  if (count >= 8) {
    // Eight at a time, the last eight (which may overlap the eight before
    // them) worked out first, from the background as it was.
    const int64_t last = count - 8;
    const __m128i last_background = load8(line + last);
    const __m128i last_drawn = draw_span_pixels(last_background, load8(adds + last), load8(keeps + last));
    store8(saved + last, last_background);
    for (int64_t i = 0; i < last; i += 8) {
      const __m128i background = load8(line + i);
      store8(saved + i, background);
      store8(line + i, draw_span_pixels(background, load8(adds + i), load8(keeps + i)));
    }
    store8(line + last, last_drawn);
    return;
  }
#endif
  for (int64_t i = 0; i < count; ++i) {
    saved[i] = line[i];
    line[i] = draw_span_pixel(line[i], adds[i], keeps[i]);
  }
}

// Copies `count` pixels in moves of eight, four or two (overlapping where
// the count is not a multiple), without a call to memcpy where SSE2 is there.
void restore_span(uint16_t* line, const uint16_t* saved, int64_t count) {
  if (count >= 8) {
#if defined(__SSE2__)
    const __m128i last = load8(saved + count - 8);
    for (int64_t i = 0; i < count - 8; i += 8) store8(line + i, load8(saved + i));
    store8(line + count - 8, last);
#else
    std::memcpy(line, saved, static_cast<size_t>(count) * sizeof(uint16_t));
#endif
    return;
  }
  if (count >= 4) {
    uint64_t first, last;
    std::memcpy(&first, saved, 8);
    std::memcpy(&last, saved + count - 4, 8);
    std::memcpy(line, &first, 8);
    std::memcpy(line + count - 4, &last, 8);
  } else if (count >= 2) {
    uint32_t first, last;
    std::memcpy(&first, saved, 4);
    std::memcpy(&last, saved + count - 2, 4);
    std::memcpy(line, &first, 4);
    std::memcpy(line + count - 2, &last, 4);
  } else if (count == 1) {
    line[0] = saved[0];
  }
}

#if defined(BK_IMAGE_AVX2)
bool has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

__attribute__((target("avx2"))) inline __m256i draw_span_pixels16(__m256i background, __m256i add, __m256i keep) {
  const __m256i half = _mm256_cmpeq_epi16(keep, _mm256_set1_epi16(static_cast<int16_t>(KEEP_HALF)));
  const __m256i mask = _mm256_or_si256(_mm256_set1_epi16(static_cast<int16_t>(QUARTER_MASK)),
                                       _mm256_and_si256(half, _mm256_set1_epi16(static_cast<int16_t>(HALF_MASK ^ QUARTER_MASK))));
  const __m256i kept = _mm256_mulhi_epu16(_mm256_and_si256(background, mask), keep);
  const __m256i whole = _mm256_and_si256(background, _mm256_cmpeq_epi16(keep, _mm256_set1_epi16(KEEP_ALL)));
  return _mm256_add_epi16(_mm256_add_epi16(kept, whole), add);
}

__attribute__((target("avx2"))) inline __m256i load16(const uint16_t* pixels) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}
__attribute__((target("avx2"))) inline void store16(uint16_t* pixels, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), value);
}

// save_and_draw_span and restore_span sixteen at a time, for counts of 16 or more.
__attribute__((target("avx2"))) void save_and_draw_span16(uint16_t* line, uint16_t* saved, const uint16_t* adds,
                                                          const uint16_t* keeps, int64_t count) {
  const int64_t last = count - 16;
  const __m256i last_background = load16(line + last);
  const __m256i last_drawn = draw_span_pixels16(last_background, load16(adds + last), load16(keeps + last));
  store16(saved + last, last_background);
  for (int64_t i = 0; i < last; i += 16) {
    const __m256i background = load16(line + i);
    store16(saved + i, background);
    store16(line + i, draw_span_pixels16(background, load16(adds + i), load16(keeps + i)));
  }
  store16(line + last, last_drawn);
}

__attribute__((target("avx2"))) void restore_span16(uint16_t* line, const uint16_t* saved, int64_t count) {
  const __m256i last = load16(saved + count - 16);
  for (int64_t i = 0; i < count - 16; i += 16) store16(line + i, load16(saved + i));
  store16(line + count - 16, last);
}
#endif

// The walk of bk_image_blit_spans and bk_image_unblit_spans, clipped as walk clips.
template <pass_t mode, typename Saved>
Saved walk_spans(const bk_image_spans_t* spans, int32_t x, int32_t y, Saved saved, uint32_t* covered) {
  int32_t background_width, background_height;
  uint16_t* fb = bk_backgrnd_fb(&background_width, &background_height);
  if (fb == nullptr) return saved;

  int64_t first_row = 0;
  int64_t start_row = y;
  int64_t row_count = spans->height;
  if (y < 0) {
    first_row = -static_cast<int64_t>(y);
    start_row = 0;
    row_count += y;
  }
  if (start_row + row_count > background_height) row_count = background_height - start_row;

  if (row_count <= 0) return saved;

  const uint16_t* adds = span_adds(spans);
  const uint16_t* keeps = span_keeps(spans);
  // Most sprites lie wholly inside the background: their rows need no cut.
  const bool inside = x >= 0 && static_cast<int64_t>(x) + spans->width <= background_width;
#if defined(BK_IMAGE_AVX2)
  const bool wide = has_avx2();
#endif
  uint16_t* line = fb + start_row * background_width;
  const span_row_t* row = span_rows(spans) + first_row;
  for (const span_row_t* end = row + row_count; row != end; ++row, line += background_width) {
    int64_t from = static_cast<int64_t>(x) + row->first;
    int64_t count = row->count;
    size_t at = row->at;
    if (inside) {
      if (count == 0) continue;
    } else {
      const int64_t to = std::min<int64_t>(from + count, background_width);
      const int64_t start = std::max<int64_t>(from, 0);
      if (start >= to) continue;
      at += static_cast<size_t>(start - from);
      from = start;
      count = to - start;
    }
    if constexpr (mode == pass_t::save_and_draw) {
      if (count == row->count) {
        *covered += row->covered;
      } else {
        for (int64_t i = 0; i < count; ++i) *covered += keeps[at + i] != KEEP_ALL;
      }
#if defined(BK_IMAGE_AVX2)
      if (wide && count >= 16) save_and_draw_span16(line + from, saved, adds + at, keeps + at, count);
      else
#endif
        save_and_draw_span(line + from, saved, adds + at, keeps + at, count);
    } else {
#if defined(BK_IMAGE_AVX2)
      if (wide && count >= 16) restore_span16(line + from, saved, count);
      else
#endif
        restore_span(line + from, saved, count);
    }
    saved += count;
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
  image->sprite_spans = 0;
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

bk_image_spans_t* bk_image_spans_create(const bk_image_t* image, uint32_t limit) {
  // Each row's first and last covered columns first, for the size.
  struct bounds_t {
    int64_t first, end;
  };
  auto bounds_of = [image](int32_t row) {
    bounds_t bounds{0, 0};
    bool any = false;
    for_each_covering_run(image, row, [&](uint16_t, int64_t from, int64_t to, const uint16_t*) {
      if (!any) bounds.first = from;
      any = true;
      bounds.end = to;
    });
    return bounds;
  };
  uint64_t pixels = 0;
  for (int32_t row = 0; row < image->height; ++row) {
    const bounds_t bounds = bounds_of(row);
    pixels += static_cast<uint64_t>(bounds.end - bounds.first);
  }
  if (pixels > limit) return nullptr;
  const size_t bytes = sizeof(bk_image_spans_t) + static_cast<size_t>(image->height) * sizeof(span_row_t) +
                       static_cast<size_t>(pixels) * 2 * sizeof(uint16_t);
  auto* spans = static_cast<bk_image_spans_t*>(std::malloc(bytes));
  if (spans == nullptr) return nullptr;
  spans->width = image->width;
  spans->height = image->height;
  spans->pixels = static_cast<uint32_t>(pixels);
  spans->covered = 0;
  spans->bytes = bytes;

  auto* rows = const_cast<span_row_t*>(span_rows(spans));
  auto* adds = const_cast<uint16_t*>(span_adds(spans));
  auto* keeps = const_cast<uint16_t*>(span_keeps(spans));
  std::fill_n(adds, pixels, uint16_t{0});
  std::fill_n(keeps, pixels, KEEP_ALL);
  uint32_t at = 0;
  for (int32_t row = 0; row < image->height; ++row) {
    const bounds_t bounds = bounds_of(row);
    span_row_t& span = rows[row];
    span = {at, static_cast<uint16_t>(bounds.first), static_cast<uint16_t>(bounds.end - bounds.first), 0, 0};
    for_each_covering_run(image, row, [&](uint16_t code, int64_t from, int64_t to, const uint16_t* payload) {
      for (int64_t column = from; column < to; ++column) {
        const size_t index = at + static_cast<size_t>(column - bounds.first);
        adds[index] = picture_share(code, payload[column - from]);
        keeps[index] = background_share(code);
      }
      span.covered = static_cast<uint16_t>(span.covered + (to - from));
    });
    at += span.count;
    spans->covered += span.covered;
  }
  return spans;
}

uint16_t* bk_image_blit_spans(const bk_image_spans_t* spans, int32_t x, int32_t y, uint16_t* saved,
                              uint32_t& covered) {
  return walk_spans<pass_t::save_and_draw>(spans, x, y, saved, &covered);
}

void bk_image_unblit_spans(const bk_image_spans_t* spans, int32_t x, int32_t y, const uint16_t* saved) {
  walk_spans<pass_t::restore>(spans, x, y, saved, nullptr);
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
