// The desktop's SDL forms of the frame's presentation, under their old names:
// video_cb presents a window of the background onto the screen surface and
// flips it, through the shared presentation (game/present.h) on the player's
// RGB565 screen, or through SDL_SoftStretchWYN, which converts, on a screen
// of another format. A running game's frames do not come this way: every
// front end's tick draws them with game_present (game/tick.cpp); these serve
// the tests and benchmarks that pin the SDL forms to the shared one.
#include <SDL/SDL.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/window.h"
#include "shell/notice.h"
#include "shell/shell.h"
#include "shell/window.h"

SDL_Surface* temp_screen = nullptr;

namespace {

// SDL 1.2 keeps a surface's pitch in 16 bits (rounded up to 4 bytes), so a
// 16-bit surface may be at most 32766 pixels wide; a window longer than this
// on either side is not presented at all.
constexpr uint32_t MAX_WINDOW_SIDE = 16384;

constexpr uint32_t RED_565 = 0xF800;
constexpr uint32_t GREEN_565 = 0x07E0;
constexpr uint32_t BLUE_565 = 0x001F;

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

}  // namespace

namespace {

SDL_Rect sdl_rect(const present_rect_t& r) { return {r.x, r.y, r.w, r.h}; }
present_rect_t present_rect(const SDL_Rect& r) { return {r.x, r.y, r.w, r.h}; }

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

pixels_t screen_pixels(SDL_Surface* surface) {
  return {static_cast<uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch,
          surface->format->BytesPerPixel};
}

bool is_plain_565(const SDL_Surface* surface) {
  const SDL_PixelFormat* format = surface->format;
  return format->BytesPerPixel == 2 && format->Rmask == RED_565 && format->Gmask == GREEN_565 &&
         format->Bmask == BLUE_565 && !SDL_MUSTLOCK(surface);
}

void video_cb(const uint16_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) {
  if (screen == nullptr) return;
  if (is_plain_565(screen)) {
    // The player's own screen: the shared presentation, straight from the window.
    present_window(pixels, width, height, pitch, inNeedsSpecialZoom, bIsZoomEnabled, screen_pixels(screen));
  } else if (pixels != nullptr && width != 0 && height != 0 && width <= MAX_WINDOW_SIDE && height <= MAX_WINDOW_SIDE) {
    // A screen of another format converts through SDL_SoftStretchWYN: the
    // window seen through a surface that describes it, or a scratch copy for
    // a pitch too long for an SDL 1.2 surface (which then only grows).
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
      SDL_Rect from = sdl_rect(layout.source), to = sdl_rect(layout.destination);
      SDL_SoftStretchWYN(source, &from, screen, &to, layout.band_trim, layout.band_top, layout.band_end);
    }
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
  const pixels_t source = screen_pixels(src), target = screen_pixels(dst);
  const present_rect_t from = srcrect != nullptr ? present_rect(*srcrect)
                                                 : present_rect_t{0, 0, static_cast<uint16_t>(src->w),
                                                                  static_cast<uint16_t>(src->h)};
  const present_rect_t to = dstrect != nullptr ? present_rect(*dstrect)
                                               : present_rect_t{0, 0, static_cast<uint16_t>(dst->w),
                                                                static_cast<uint16_t>(dst->h)};
  if (const int refused = present_check_rects(source, from, target, to, band_top, band_end)) return refused;
  if (from.w == 0 || from.h == 0 || to.w == 0 || to.h == 0) return 0;

  bool dst_locked = false;
  if (SDL_MUSTLOCK(dst)) {
    if (SDL_LockSurface(dst) < 0) {
      present_append_log("Unable to lock dest");
      return 13;
    }
    dst_locked = true;
  }
  bool src_locked = false;
  if (SDL_MUSTLOCK(src)) {
    if (SDL_LockSurface(src) < 0) {
      if (dst_locked) SDL_UnlockSurface(dst);
      present_append_log("Unable to lock source surface");
      return 14;
    }
    src_locked = true;
  }
  // Locking may move the pixels: read them again.
  const pixels_t locked_source = screen_pixels(src), locked_target = screen_pixels(dst);
  switch (conversion_between(src->format, dst->format)) {
    case conversion_t::copy:
      stretch_rows(locked_source, from, locked_target, to, band_trim, band_top, band_end, copy_pixel_t{});
      break;
    case conversion_t::exchange_red_blue:
      stretch_rows(locked_source, from, locked_target, to, band_trim, band_top, band_end, exchange_red_blue_t{});
      break;
    case conversion_t::general:
      stretch_rows(locked_source, from, locked_target, to, band_trim, band_top, band_end,
                   general_pixel_t{src->format, dst->format});
      break;
  }
  if (dst_locked) SDL_UnlockSurface(dst);
  if (src_locked) SDL_UnlockSurface(src);
  return 0;
}
