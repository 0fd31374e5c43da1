// The three ways the 480 × 272 screen reaches a window: each pixel converted
// to the window's format and enlarged a whole number of times; the same in
// the screen's own format through SDL, for windows of other depths; and the
// smooth picture that fills any size, its pixels' seams blended.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/window.h"

namespace {

uint32_t shifted_to_xrgb(uint16_t p) {
  return static_cast<uint32_t>(p & 0xF800) << 8 | static_cast<uint32_t>(p & 0x07E0) << 5 |
         static_cast<uint32_t>(p & 0x001F) << 3;
}

// The commonest window, 0x00RRGGBB at scale 2: each source row once, its
// pixels widened and doubled, written to both rows of the enlargement (the
// second only when there is one) without a table or a second pass.
void double_row_xrgb(const uint16_t* in, int count, uint32_t* first, uint32_t* second) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i red = _mm_set1_epi32(0xF800), green = _mm_set1_epi32(0x07E0), blue = _mm_set1_epi32(0x001F);
  auto widen = [&](__m128i p) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(p, red), 8), _mm_slli_epi32(_mm_and_si128(p, green), 5)),
                        _mm_slli_epi32(_mm_and_si128(p, blue), 3));
  };
  // A window's pixels go to the display, not back to this processor's
  // caches: where the rows are aligned they are written past the caches.
  const bool aligned = (reinterpret_cast<uintptr_t>(first) | reinterpret_cast<uintptr_t>(second)) % 16 == 0;
  auto store = [aligned](uint32_t* at, __m128i value) {
    if (aligned) _mm_stream_si128(reinterpret_cast<__m128i*>(at), value);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
  };
  for (; x + 8 <= count; x += 8) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i low = widen(_mm_unpacklo_epi16(pixels, _mm_setzero_si128()));
    const __m128i high = widen(_mm_unpackhi_epi16(pixels, _mm_setzero_si128()));
    const __m128i doubled[4] = {_mm_unpacklo_epi32(low, low), _mm_unpackhi_epi32(low, low),
                                _mm_unpacklo_epi32(high, high), _mm_unpackhi_epi32(high, high)};
    for (int k = 0; k < 4; ++k) store(first + 2 * x + 4 * k, doubled[k]);
    if (second != nullptr)
      for (int k = 0; k < 4; ++k) store(second + 2 * x + 4 * k, doubled[k]);
  }
#endif
  for (; x < count; ++x) {
    const uint32_t p = shifted_to_xrgb(in[x]);
    first[2 * x] = first[2 * x + 1] = p;
    if (second != nullptr) second[2 * x] = second[2 * x + 1] = p;
  }
}

// One enlarged row: each source pixel converted and written `factor` times.
template <typename pixel_t>
void enlarge_row(const uint16_t* in, int count, int factor, const uint32_t* table, uint8_t* out) {
  auto* pixels = reinterpret_cast<pixel_t*>(out);
  if (factor == 2) {
    for (int x = 0; x < count; ++x) {
      const auto p = static_cast<pixel_t>(table[in[x]]);
      pixels[2 * x] = p;
      pixels[2 * x + 1] = p;
    }
    return;
  }
  for (int x = 0; x < count; ++x) {
    const auto p = static_cast<pixel_t>(table[in[x]]);
    for (int k = 0; k < factor; ++k) *pixels++ = p;
  }
}

void enlarge_row_24(const uint16_t* in, int count, int factor, const uint32_t* table, uint8_t* out) {
  for (int x = 0; x < count; ++x) {
    const uint32_t p = table[in[x]];
    for (int k = 0; k < factor; ++k) {
      out[0] = static_cast<uint8_t>(p);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p >> 16);
      out += 3;
    }
  }
}

void enlarge_row_any(const uint16_t* in, int count, int factor, const platform_conversion_t& conversion, int bytes,
                     uint8_t* out) {
  const uint32_t* table = conversion.table.data();
  if (bytes == 4) {
    enlarge_row<uint32_t>(in, count, factor, table, out);
  } else if (bytes == 2) {
    enlarge_row<uint16_t>(in, count, factor, table, out);
  } else {
    enlarge_row_24(in, count, factor, table, out);
  }
}

}  // namespace

platform_conversion_t platform_conversion(const SDL_PixelFormat* format) {
  // SDL converts a 256 × 256 surface holding every RGB565 value once.
  platform_conversion_t conversion;
  std::vector<uint32_t>& table = conversion.table;
  SDL_Surface* every = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 16, 0xF800, 0x07E0, 0x001F, 0);
  SDL_Surface* converted = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, format->BitsPerPixel, format->Rmask,
                                                format->Gmask, format->Bmask, format->Amask);
  if (every != nullptr && converted != nullptr && format->BitsPerPixel >= 16) {
    for (int y = 0; y < 256; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(every->pixels) + y * every->pitch);
      for (int x = 0; x < 256; ++x) row[x] = static_cast<uint16_t>(y * 256 + x);
    }
    if (SDL_BlitSurface(every, nullptr, converted, nullptr) == 0) {
      table.resize(65536);
      const int bytes = format->BytesPerPixel;
      for (int y = 0; y < 256; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(converted->pixels) + y * converted->pitch;
        for (int x = 0; x < 256; ++x) {
          uint32_t pixel = 0;
          if (bytes == 3) pixel = row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
          else if (bytes == 2) std::memcpy(&pixel, row + 2 * x, 2), pixel &= 0xFFFF;
          else std::memcpy(&pixel, row + 4 * x, 4);
          table[static_cast<size_t>(y) * 256 + x] = pixel;
        }
      }
    }
  }
  if (every != nullptr) SDL_FreeSurface(every);
  if (converted != nullptr) SDL_FreeSurface(converted);
  if (!table.empty() && format->BytesPerPixel == 4) {
    conversion.shifts_to_xrgb = true;
    for (size_t p = 0; p < table.size() && conversion.shifts_to_xrgb; ++p)
      conversion.shifts_to_xrgb = table[p] == shifted_to_xrgb(static_cast<uint16_t>(p));
  }
  if (!table.empty()) {
    auto channel = [](uint32_t p, uint32_t mask, uint8_t shift, uint8_t loss) { return ((p & mask) >> shift) << loss; };
    conversion.rgb.resize(65536);
    for (size_t p = 0; p < table.size(); ++p)
      conversion.rgb[p] = channel(table[p], format->Rmask, format->Rshift, format->Rloss) << 16 |
                          channel(table[p], format->Gmask, format->Gshift, format->Gloss) << 8 |
                          channel(table[p], format->Bmask, format->Bshift, format->Bloss);
  }
  return conversion;
}

namespace {

// 0x00RRGGBB from 0x00RRGGBB pairs, `f` / 256 of the way from a to b.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t f) {
  const uint32_t rb = (((a & 0xFF00FF) * (256 - f) + (b & 0xFF00FF) * f) >> 8) & 0xFF00FF;
  const uint32_t g = (((a & 0x00FF00) * (256 - f) + (b & 0x00FF00) * f) >> 8) & 0x00FF00;
  return rb | g;
}

// For each of `out` places along an axis of `in` source pixels: the two
// source pixels it lies between and the weight of the second (0 to 256).
// The weight is sharpened by the enlargement, so only the seam between two
// source pixels is blended and each pixel's middle keeps its colour.
struct tap_t {
  int first, second;
  uint32_t weight;
};
std::vector<tap_t> smooth_taps(int in, int out) {
  std::vector<tap_t> taps(static_cast<size_t>(out));
  const double scale = static_cast<double>(out) / in;
  for (int t = 0; t < out; ++t) {
    const double at = (t + 0.5) / scale - 0.5;
    const double base = std::floor(at);
    const double sharp = std::clamp((at - base - 0.5) * scale + 0.5, 0.0, 1.0);
    const int first = std::clamp(static_cast<int>(base), 0, in - 1);
    const int second = std::clamp(static_cast<int>(base) + 1, 0, in - 1);
    taps[static_cast<size_t>(t)] = {first, second, static_cast<uint32_t>(std::lround(sharp * 256))};
  }
  return taps;
}

}  // namespace

bool platform_smooth_fit(SDL_Surface* source, SDL_Surface* target, const platform_conversion_t& conversion,
                         SDL_Rect* placed) {
  const SDL_PixelFormat* format = target->format;
  const int bytes = format->BytesPerPixel;
  if (source->format->BitsPerPixel != 16 || (bytes != 2 && bytes != 3 && bytes != 4) || source->w < 1 ||
      source->h < 1)
    return false;
  // The largest rectangle of the source's shape.
  int width = target->w, height = target->h;
  if (int64_t{target->w} * source->h > int64_t{target->h} * source->w)
    width = static_cast<int>(int64_t{target->h} * source->w / source->h);
  else
    height = static_cast<int>(int64_t{target->w} * source->h / source->w);
  if (width < 1 || height < 1) return false;
  const int left = (target->w - width) / 2, top = (target->h - height) / 2;

  if (conversion.rgb.size() != 65536) return false;
  const uint32_t* rgb = conversion.rgb.data();
  // The taps, and room for two source rows filtered across, kept from frame
  // to frame: they change only with the sizes.
  static struct {
    int source_w = 0, source_h = 0, width = 0, height = 0;
    std::vector<tap_t> columns, rows;
    std::vector<uint32_t> across[2];
  } kept;
  if (kept.source_w != source->w || kept.source_h != source->h || kept.width != width || kept.height != height) {
    kept.columns = smooth_taps(source->w, width);
    kept.rows = smooth_taps(source->h, height);
    for (std::vector<uint32_t>& row : kept.across) row.assign(static_cast<size_t>(width), 0);
    kept.source_w = source->w, kept.source_h = source->h, kept.width = width, kept.height = height;
  }
  const std::vector<tap_t>& columns = kept.columns;
  const std::vector<tap_t>& rows = kept.rows;
  std::vector<uint32_t>(&across)[2] = kept.across;
  // The two source rows last filtered: neighbouring window rows mostly read
  // the same pair.
  int across_row[2] = {-1, -1};
  auto filtered = [&](int row) -> const uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (across_row[k] == row) return across[k].data();
    // Rows are asked for in order: the older (smaller) one goes, never the
    // upper row of the pair being read.
    const int k = across_row[0] <= across_row[1] ? 0 : 1;
    const auto* in = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(source->pixels) +
                                                       static_cast<size_t>(row) * source->pitch);
    uint32_t* out = across[k].data();
    for (int x = 0; x < width; ++x) {
      const tap_t& tap = columns[static_cast<size_t>(x)];
      out[x] = blend(rgb[in[tap.first]], rgb[in[tap.second]], tap.weight);
    }
    across_row[k] = row;
    return out;
  };
  // 0x00RRGGBB as a pixel of the target's format.
  const bool plain_32 = bytes == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 && format->Bmask == 0xFF;
  auto pixel = [&](uint32_t c) -> uint32_t {
    if (plain_32) return c | format->Amask;
    return ((c >> 16 & 0xFF) >> format->Rloss) << format->Rshift | ((c >> 8 & 0xFF) >> format->Gloss) << format->Gshift |
           ((c & 0xFF) >> format->Bloss) << format->Bshift | format->Amask;
  };

  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
  for (int y = 0; y < height; ++y) {
    const tap_t& tap = rows[static_cast<size_t>(y)];
    const uint32_t* upper = filtered(tap.first);
    const uint32_t* lower = filtered(tap.second);
    uint8_t* out = static_cast<uint8_t*>(target->pixels) + static_cast<size_t>(top + y) * target->pitch +
                   static_cast<size_t>(left) * bytes;
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixel(tap.weight == 0 ? upper[x] : blend(upper[x], lower[x], tap.weight));
      if (bytes == 4) {
        reinterpret_cast<uint32_t*>(out)[x] = p;
      } else if (bytes == 2) {
        reinterpret_cast<uint16_t*>(out)[x] = static_cast<uint16_t>(p);
      } else {
        out[3 * x] = static_cast<uint8_t>(p);
        out[3 * x + 1] = static_cast<uint8_t>(p >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(p >> 16);
      }
    }
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (placed != nullptr)
    *placed = {static_cast<Sint16>(left), static_cast<Sint16>(top), static_cast<Uint16>(width),
               static_cast<Uint16>(height)};
  return true;
}

bool platform_enlarge(SDL_Surface* source, SDL_Surface* target, int factor, const platform_conversion_t& conversion,
                      int first_row, int rows) {
  const int bytes = target->format->BytesPerPixel;
  if (source->format->BitsPerPixel != 16 || factor < 1 || (bytes != 2 && bytes != 3 && bytes != 4) ||
      conversion.table.size() != 65536)
    return false;
  const int width = std::min(source->w, target->w / factor);
  const int height = std::min(source->h * factor, static_cast<int>(target->h));
  const int left = (target->w - width * factor) / 2, top = (target->h - height) / 2;
  // The target rows of the source rows asked for.
  const int from = std::max(first_row, 0) * factor;
  const int to = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(first_row) + rows, source->h) * factor);
  if (SDL_MUSTLOCK(source) && SDL_LockSurface(source) != 0) return true;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
    if (SDL_MUSTLOCK(source)) SDL_UnlockSurface(source);
    return true;
  }
  auto* target_pixels = static_cast<uint8_t*>(target->pixels);
  const size_t row_bytes = static_cast<size_t>(width) * factor * bytes;
  const bool doubled_xrgb = factor == 2 && bytes == 4 && conversion.shifts_to_xrgb;
  for (int y = from; y < std::min(to, height); y += factor) {
    const auto* in = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(source->pixels) +
                                                       static_cast<size_t>(y / factor) * source->pitch);
    uint8_t* first = target_pixels + static_cast<size_t>(top + y) * target->pitch + static_cast<size_t>(left) * bytes;
    if (doubled_xrgb) {
      double_row_xrgb(in, width, reinterpret_cast<uint32_t*>(first),
                      y + 1 < height ? reinterpret_cast<uint32_t*>(first + target->pitch) : nullptr);
      continue;
    }
    enlarge_row_any(in, width, factor, conversion, bytes, first);
    for (int k = 1; k < factor && y + k < height; ++k)
      std::memcpy(first + static_cast<size_t>(k) * target->pitch, first, row_bytes);
  }
#if defined(__SSE2__)
  if (doubled_xrgb) _mm_sfence();
#endif
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (SDL_MUSTLOCK(source)) SDL_UnlockSurface(source);
  return true;
}

