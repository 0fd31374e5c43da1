// Frame presentation: the background window is copied to a scratch surface and
// stretched onto the 480 × 272 screen by SDL_SoftStretchWYN, keeping its aspect.
#include <SDL/SDL.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/platform.h"
#include "shell/notice.h"
#include "shell/shell.h"

SDL_Surface* temp_screen = nullptr;

namespace {

// SDL 1.2 keeps a surface's pitch in 16 bits (rounded up to 4 bytes), so a
// 16-bit surface may be at most 32766 pixels wide; a window longer than this
// on either side is not presented at all.
constexpr uint32_t MAX_WINDOW_SIDE = 16384;

constexpr uint32_t RED_565 = 0xF800;
constexpr uint32_t GREEN_565 = 0x07E0;
constexpr uint32_t BLUE_565 = 0x001F;

void append_log(const char* line) {
  FILE* log = std::fopen("zzlog.txt", "a");
  if (log == nullptr) return;
  std::fputs(line, log);
  std::fputc('\n', log);
  std::fclose(log);
}

// Truncates toward zero; NaN and negative values give 0 and values past the
// range saturate (the rectangle fields then keep the low 16 bits, as a plain
// conversion would).
uint32_t truncate_unsigned(float value) {
  if (!(value >= 0.0f)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// How a 16-bit source pixel becomes a destination pixel.
enum class conversion_t { copy, exchange_red_blue, general };

bool same_masks(const SDL_PixelFormat* a, const SDL_PixelFormat* b) {
  return a->Rmask == b->Rmask && a->Gmask == b->Gmask && a->Bmask == b->Bmask;
}

conversion_t conversion_between(const SDL_PixelFormat* source, const SDL_PixelFormat* destination) {
  if (same_masks(source, destination)) return conversion_t::copy;
  if (source->Rmask == RED_565 && source->Gmask == GREEN_565 && source->Bmask == BLUE_565 &&
      destination->Rmask == BLUE_565 && destination->Gmask == GREEN_565 && destination->Bmask == RED_565) {
    return conversion_t::exchange_red_blue;
  }
  return conversion_t::general;
}

struct copy_pixel_t {
  uint16_t operator()(uint16_t p) const { return p; }
};

// The handheld's display keeps red in the low five bits: the two 5-bit
// fields trade places and green stays.
struct exchange_red_blue_t {
  uint16_t operator()(uint16_t p) const {
    return static_cast<uint16_t>((p >> 11) | ((p << 11) & 0xFFFF) | (p & 0x07E0));
  }
};

// Any other pair of 16-bit formats goes through 8-bit channels, as SDL
// itself reads and writes them.
struct general_pixel_t {
  const SDL_PixelFormat* source;
  const SDL_PixelFormat* destination;
  uint16_t operator()(uint16_t p) const {
    Uint8 r, g, b;
    SDL_GetRGB(p, source, &r, &g, &b);
    return static_cast<uint16_t>(SDL_MapRGB(destination, r, g, b));
  }
};

// One output row from one source row in 16.16 steps. Stepping a position
// that starts at one whole pixel and taking a new source pixel each time it
// reaches a whole pixel gives output pixel o the source pixel
// (o × step) >> 16, so that is computed directly: the first output pixel
// takes the row's first pixel, and no branch sits in the loop.
template <typename Convert>
void stretch_row_16(const uint16_t* source, uint32_t source_width, uint16_t* out, uint32_t out_width,
                    Convert convert) {
  if (source_width == out_width) {
    if constexpr (std::is_same_v<Convert, copy_pixel_t>) {
      std::memcpy(out, source, static_cast<size_t>(out_width) * 2);
    } else {
      for (uint32_t o = 0; o < out_width; ++o) out[o] = convert(source[o]);
    }
    return;
  }
  // source_width < 65536, so o × step < source_width × 65536 stays in 32 bits.
  const uint32_t step = (source_width << 16) / out_width;
  uint32_t position = 0;
  for (uint32_t o = 0; o < out_width; ++o) {
    out[o] = convert(source[position >> 16]);
    position += step;
  }
}

// Pixels of another size are only ever copied, never converted.
void stretch_row_raw(const uint8_t* source, uint32_t source_width, uint8_t* out, uint32_t out_width, int bytes) {
  const uint32_t step = (source_width << 16) / out_width;
  uint32_t position = 0;
  for (uint32_t o = 0; o < out_width; ++o) {
    std::memcpy(out + static_cast<size_t>(o) * bytes, source + static_cast<size_t>(position >> 16) * bytes, bytes);
    position += step;
  }
}

}  // namespace

present_layout_t present_layout(uint32_t width, uint32_t height, int32_t special, bool zoom, int screen_width,
                                int screen_height) {
  // A, B: the numerators of the two ratios; hc: the rows centred vertically;
  // hd: the rows of the destination. All unsigned, so margins larger than
  // the window wrap around as they would in 32-bit arithmetic.
  uint32_t a = width, b = height, hc = height, hd = height;
  present_layout_t layout{};
  layout.band_trim = 0;
  layout.band_top = 9999;
  layout.band_end = 9999;
  const int kind = !zoom || special == 0 ? 0 : special == 2 ? 2 : 1;
  if (kind == 0) {
    layout.source = {0, 0, static_cast<Uint16>(width), static_cast<Uint16>(height)};
  } else if (kind == 1) {
    a = width - 196;
    b = height - 325;
    hc = height - 265;
    hd = height - 265;
    layout.source = {98, 65, static_cast<Uint16>(width - 196), static_cast<Uint16>(height - 265)};
  } else {
    a = width - 284;
    b = height - 327;
    hc = height - 327;
    hd = height - 302;
    layout.source = {142, 101, static_cast<Uint16>(width - 284), static_cast<Uint16>(height - 327)};
    layout.band_trim = 17;
    layout.band_top = 125;
    layout.band_end = 225;
  }

  const float rx = static_cast<float>(static_cast<double>(a) / screen_width);
  const float ry = static_cast<float>(static_cast<double>(b) / screen_height);
  const float scale = rx >= ry ? rx : ry;
  const float dw = static_cast<float>(static_cast<uint32_t>(layout.source.w)) / scale;
  const float centred_height = static_cast<float>(hc) / scale;
  const float dh = static_cast<float>(hd) / scale;

  const float sw = static_cast<float>(screen_width);
  const float sh = static_cast<float>(screen_height);
  layout.destination.x = dw < sw ? static_cast<Sint16>(truncate_unsigned((sw - dw) * 0.5f)) : 0;
  layout.destination.y = centred_height < sh ? static_cast<Sint16>(truncate_unsigned((sh - centred_height) * 0.5f)) : 0;
  layout.destination.w = static_cast<Uint16>(truncate_unsigned(dw));
  layout.destination.h = static_cast<Uint16>(truncate_unsigned(dh));
  return layout;
}

namespace {

// A surface's pitch is 16 bits wide in SDL 1.2.
constexpr uint32_t MAX_VIEW_PITCH = 32766;

SDL_Surface* window_view = nullptr;

SDL_Surface* copy_to_scratch(const uint16_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) {
  if (temp_screen == nullptr || static_cast<uint32_t>(temp_screen->w) < width ||
      static_cast<uint32_t>(temp_screen->h) < height) {
    int new_width = static_cast<int>(width);
    int new_height = static_cast<int>(height);
    if (temp_screen != nullptr) {
      if (temp_screen->w > new_width) new_width = temp_screen->w;
      if (temp_screen->h > new_height) new_height = temp_screen->h;
      SDL_FreeSurface(temp_screen);
    }
    temp_screen = SDL_CreateRGBSurface(screen->flags, new_width, new_height, 16, RED_565, GREEN_565, BLUE_565, 0);
  }
  if (temp_screen == nullptr || (SDL_MUSTLOCK(temp_screen) && SDL_LockSurface(temp_screen) != 0)) return nullptr;
  auto* rows = static_cast<uint8_t*>(temp_screen->pixels);
  const auto* from = reinterpret_cast<const uint8_t*>(pixels);
  for (uint32_t i = 0; i < height; ++i) {
    std::memcpy(rows + static_cast<size_t>(i) * temp_screen->pitch, from + static_cast<size_t>(i) * pitch,
                static_cast<size_t>(width) * 2);
  }
  if (SDL_MUSTLOCK(temp_screen)) SDL_UnlockSurface(temp_screen);
  return temp_screen;
}

}  // namespace

void video_cb(const uint16_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) {
  if (screen == nullptr) return;
  if (pixels == nullptr || width == 0 || height == 0 || width > MAX_WINDOW_SIDE || height > MAX_WINDOW_SIDE) {
    notice_draw(screen, platform_ticks());
    platform_flip(screen);
    return;
  }
  // The stretch reads the window where it is, through a surface that only
  // describes it (made again when the window moves or changes size). A
  // pitch too long for an SDL 1.2 surface is copied to a scratch surface
  // instead, which only grows, in each direction on its own.
  SDL_Surface* source = nullptr;
  if (pitch <= MAX_VIEW_PITCH) {
    if (window_view == nullptr || window_view->pixels != pixels || static_cast<uint32_t>(window_view->w) != width ||
        static_cast<uint32_t>(window_view->h) != height || window_view->pitch != pitch) {
      if (window_view != nullptr) SDL_FreeSurface(window_view);
      window_view = SDL_CreateRGBSurfaceFrom(const_cast<uint16_t*>(pixels), static_cast<int>(width),
                                             static_cast<int>(height), 16, static_cast<int>(pitch), RED_565,
                                             GREEN_565, BLUE_565, 0);
    }
    source = window_view;
  } else {
    source = copy_to_scratch(pixels, width, height, pitch);
  }
  if (source != nullptr) {
    present_layout_t layout =
        present_layout(width, height, inNeedsSpecialZoom, bIsZoomEnabled, screen->w, screen->h);
    SDL_SoftStretchWYN(source, &layout.source, screen, &layout.destination, layout.band_trim, layout.band_top,
                       layout.band_end);
  }
  notice_draw(screen, platform_ticks());
  platform_flip(screen);
}

int SDL_SoftStretchWYN(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect, int band_trim,
                       int band_top, int band_end) {
  if (src == nullptr) return 11;
  if (dst == nullptr) return 12;
  // Source pixels are addressed with the destination's pixel size, so the
  // two must agree for every read to stay inside the source.
  const int bytes = dst->format->BytesPerPixel;
  if (src->format->BytesPerPixel != bytes) return 11;

  SDL_Rect whole_source{0, 0, static_cast<Uint16>(src->w), static_cast<Uint16>(src->h)};
  if (srcrect == nullptr) {
    srcrect = &whole_source;
  } else if (srcrect->x < 0 || srcrect->y < 0 || srcrect->x + srcrect->w > src->w ||
             srcrect->y + srcrect->h > src->h) {
    return 11;
  }
  SDL_Rect whole_destination{0, 0, static_cast<Uint16>(dst->w), static_cast<Uint16>(dst->h)};
  if (dstrect == nullptr) {
    dstrect = &whole_destination;
  } else if (dstrect->x < 0 || dstrect->y < 0 || dstrect->x + dstrect->w > dst->w ||
             static_cast<int64_t>(dstrect->y) + dstrect->h > static_cast<int64_t>(dst->h) + band_end - band_top) {
    append_log("Invalid dest rectangle");
    return 12;
  }
  if (srcrect->w == 0 || srcrect->h == 0 || dstrect->w == 0 || dstrect->h == 0) return 0;

  bool dst_locked = false;
  if (SDL_MUSTLOCK(dst)) {
    if (SDL_LockSurface(dst) < 0) {
      append_log("Unable to lock dest");
      return 13;
    }
    dst_locked = true;
  }
  bool src_locked = false;
  if (SDL_MUSTLOCK(src)) {
    if (SDL_LockSurface(src) < 0) {
      if (dst_locked) SDL_UnlockSurface(dst);
      append_log("Unable to lock source surface");
      return 14;
    }
    src_locked = true;
  }

  const conversion_t conversion = conversion_between(src->format, dst->format);
  const general_pixel_t general{src->format, dst->format};
  const uint32_t source_width = srcrect->w;
  const uint32_t out_width = dstrect->w;
  const auto* source_pixels = static_cast<const uint8_t*>(src->pixels);
  auto* destination_pixels = static_cast<uint8_t*>(dst->pixels);

  // The row walk: a 16.16 position through the source rows, one walk row per
  // step. Walk rows strictly inside (band_top, band_end) consume source rows
  // but draw nothing, so the rows after the band close up beneath it.
  const int64_t step = (static_cast<int64_t>(srcrect->h) << 16) / dstrect->h;
  int64_t position = 0x10000;
  int64_t next_row = srcrect->y;
  int64_t current_row = next_row;
  int64_t out_row = dstrect->y;
  int64_t last_drawn_row = -1, last_out_row = -2;
  const int64_t walk_end = static_cast<int64_t>(dstrect->y) + dstrect->h + band_end - band_top - band_trim;
  for (int64_t r = dstrect->y; r < walk_end; ++r) {
    if (position >= 0x10000) {
      const int64_t k = (position - 0x10000) >> 16;
      current_row = next_row + k;
      next_row = current_row + 1;
      position -= (k + 1) << 16;
    }
    // The walk ends below the destination's last row, and where the band's
    // extra rows would run past the source surface's last row.
    if (out_row >= dst->h || current_row >= src->h) break;
    if (r <= band_top || r >= band_end) {
      const uint8_t* from = source_pixels + current_row * src->pitch + static_cast<size_t>(srcrect->x) * bytes;
      uint8_t* to = destination_pixels + out_row * dst->pitch + static_cast<size_t>(dstrect->x) * bytes;
      if (current_row == last_drawn_row && out_row == last_out_row + 1) {
        // Enlarging: the same source row again, already stretched just above.
        std::memcpy(to, to - dst->pitch, static_cast<size_t>(out_width) * bytes);
      } else if (bytes != 2) {
        stretch_row_raw(from, source_width, to, out_width, bytes);
      } else {
        const auto* from16 = reinterpret_cast<const uint16_t*>(from);
        auto* to16 = reinterpret_cast<uint16_t*>(to);
        switch (conversion) {
          case conversion_t::copy:
            stretch_row_16(from16, source_width, to16, out_width, copy_pixel_t{});
            break;
          case conversion_t::exchange_red_blue:
            stretch_row_16(from16, source_width, to16, out_width, exchange_red_blue_t{});
            break;
          case conversion_t::general:
            stretch_row_16(from16, source_width, to16, out_width, general);
            break;
        }
      }
      last_drawn_row = current_row;
      last_out_row = out_row;
      ++out_row;
    }
    position += step;
  }

  if (dst_locked) SDL_UnlockSurface(dst);
  if (src_locked) SDL_UnlockSurface(src);
  return 0;
}
