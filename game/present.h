// How a running game's frame reaches the 480 × 272 screen, for every front
// end: the layout of the presented rectangle (with the zoom and the two
// special layouts), the stretch, and the clear when the picture moves. The
// screen is plain memory: a front end shows it in its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "host/qvlua.h"
#include "game/buttons.h"

// A rectangle of the screen or of a game's background.
// A screen pixel's channels widened to 8 bits each by repeating their top
// bits, as the desktop's screenshots widen them: every front end's and tool's
// picture of the screen is the same.
struct present_rgb_t {
  uint8_t red, green, blue;
};
constexpr present_rgb_t present_rgb_of(uint16_t pixel) {
  const unsigned red = pixel >> 11, green = (pixel >> 5) & 0x3F, blue = pixel & 0x1F;
  return {static_cast<uint8_t>(red << 3 | red >> 2), static_cast<uint8_t>(green << 2 | green >> 4),
          static_cast<uint8_t>(blue << 3 | blue >> 2)};
}

struct present_rect_t {
  int16_t x, y;
  uint16_t w, h;
};

// Where a window of width × height goes on the screen: the normal layout, or
// with zoom on the special layout 1 or 2 of the game. Between the source rows
// band_top and band_end the picture is closed up; band_trim rows are left off.
struct present_layout_t {
  present_rect_t source;
  present_rect_t destination;
  int band_trim;
  int band_top;
  int band_end;
};
present_layout_t present_layout(uint32_t width, uint32_t height, int32_t special, bool zoom,
                                int screen_width = SCREEN_WIDTH, int screen_height = SCREEN_HEIGHT);

// The presentation layout of a ROM by its file name: 0, or the special
// layout 1 or 2 that its zoom shows.
int32_t special_zoom_of(const std::string& name);

// A picture in memory: RGB565 pixels, `pitch` bytes from row to row.
struct pixels_t {
  uint8_t* pixels;
  int width;
  int height;
  size_t pitch;
  int bytes = 2;  // a pixel's size
};

// Stretches `from` of `source` onto `to` of `target` row by row in 16.16
// steps, closing up the band; `convert` makes each 16-bit pixel a target
// pixel (pixels of other sizes are copied). Rectangles are trusted: the
// caller checked them.
struct copy_pixel_t {
  uint16_t operator()(uint16_t p) const { return p; }
};
template <typename Convert = copy_pixel_t>
void stretch_rows(const pixels_t& source, const present_rect_t& from, const pixels_t& target, const present_rect_t& to,
                  int band_trim, int band_top, int band_end, Convert convert = {});

// One row of `out_width` 16-bit pixels from `source_width` (both under
// 65536, neither 0): output pixel o takes source pixel (o × step) >> 16,
// step being (source_width << 16) / out_width, as stretch_rows stretches.
// Reads only the row's source_width pixels.
void present_stretch_row(const uint16_t* in, uint32_t source_width, uint16_t* out, uint32_t out_width);

// Whether the rectangles fit their pictures (the target's allowing for the
// band's extra rows): 0, or 11 for the source, 12 for the target (which is
// noted in the log file "zzlog.txt").
int present_check_rects(const pixels_t& source, const present_rect_t& from, const pixels_t& target,
                        const present_rect_t& to, int band_top, int band_end);
void present_append_log(const char* line);

// Fills the screen with black.
void present_clear(const pixels_t& screen);
// What a screen looks like, as one number: 64-bit FNV-1a over its RGB565
// pixels row by row, each pixel's low byte first. The table of the bundled
// games' screens (tests/games/golden/screens.tsv) is checked against it by every
// front end.
uint64_t present_screen_hash(const pixels_t& screen);

// The window of a game's background (`width` × `height` pixels of RGB565,
// `pitch` bytes a row) presented onto `screen` by the game's layout
// (`special`, `zoom`). Windows of no size or too large are not presented
// (false).
bool present_window(const uint16_t* window, uint32_t width, uint32_t height, uint32_t pitch, int32_t special,
                    bool zoom, const pixels_t& screen);

// The game's frame: what it presents of its background, onto `screen`; the
// screen is cleared first when the picture's place changed since the last
// frame (or after game_forget_layout), and then true. `special`: the game's
// layout. The LCD look is not applied.
bool game_present(const qvlua_t* host, int32_t special, const pixels_t& screen);
// The game's frame as it is now, sprites and all, onto `screen`, without a
// tick: what a drawn tick draws (for a paused game whose last tick was not
// drawn), with the LCD look (game/lcd.h) when it is on: `clock_us` is the
// game's clock at the frame, or -1 for the same moment drawn again. It
// changes nothing a tick would not.
void game_draw_frame(const qvlua_t* host, int32_t special, const pixels_t& screen, int64_t clock_us = -1);
// For a tick that is not presented: notes whether the picture's place changed.
void game_note_layout(const qvlua_t* host, int32_t special);
// The next frame presented clears the screen first (a new game, a pause mark,
// a notice gone).
void game_forget_layout();

// ---- The stretch's loop.

template <typename Convert>
void stretch_rows(const pixels_t& source, const present_rect_t& from, const pixels_t& target, const present_rect_t& to,
                  int band_trim, int band_top, int band_end, Convert convert) {
  const int bytes = target.bytes;
  const uint32_t source_width = from.w, out_width = to.w;
  if (from.w == 0 || from.h == 0 || to.w == 0 || to.h == 0) return;
  // One output row from one source row: output pixel o takes source pixel
  // (o × step) >> 16 (source_width < 65536, so it stays in 32 bits).
  auto stretch_row = [&](const uint8_t* in, uint8_t* out) {
    if (bytes == 2) {
      const auto* in16 = reinterpret_cast<const uint16_t*>(in);
      auto* out16 = reinterpret_cast<uint16_t*>(out);
      if (source_width == out_width) {
        if constexpr (std::is_same_v<Convert, copy_pixel_t>)
          std::memcpy(out16, in16, static_cast<size_t>(out_width) * 2);
        else
          for (uint32_t o = 0; o < out_width; ++o) out16[o] = convert(in16[o]);
        return;
      }
      if constexpr (std::is_same_v<Convert, copy_pixel_t>) {
        present_stretch_row(in16, source_width, out16, out_width);
        return;
      }
      const uint32_t step = (source_width << 16) / out_width;
      uint32_t position = 0;
      for (uint32_t o = 0; o < out_width; ++o, position += step) out16[o] = convert(in16[position >> 16]);
      return;
    }
    const uint32_t step = (source_width << 16) / out_width;
    uint32_t position = 0;
    for (uint32_t o = 0; o < out_width; ++o, position += step)
      std::memcpy(out + static_cast<size_t>(o) * bytes, in + static_cast<size_t>(position >> 16) * bytes, bytes);
  };
  // The row walk: a 16.16 position through the source rows, one walk row per
  // step. Walk rows strictly inside (band_top, band_end) consume source rows
  // but draw nothing, so the rows after the band close up beneath it.
  const int64_t step = (static_cast<int64_t>(from.h) << 16) / to.h;
  int64_t position = 0x10000;
  int64_t next_row = from.y;
  int64_t current_row = next_row;
  int64_t out_row = to.y;
  int64_t last_drawn_row = -1, last_out_row = -2;
  const int64_t walk_end = static_cast<int64_t>(to.y) + to.h + band_end - band_top - band_trim;
  for (int64_t r = to.y; r < walk_end; ++r) {
    if (position >= 0x10000) {
      const int64_t k = (position - 0x10000) >> 16;
      current_row = next_row + k;
      next_row = current_row + 1;
      position -= (k + 1) << 16;
    }
    // The walk ends below the target's last row, and where the band's extra
    // rows would run past the source's last row.
    if (out_row >= target.height || current_row >= source.height) break;
    if (r <= band_top || r >= band_end) {
      const uint8_t* in = source.pixels + current_row * static_cast<int64_t>(source.pitch) +
                          static_cast<size_t>(from.x) * bytes;
      uint8_t* out = target.pixels + out_row * static_cast<int64_t>(target.pitch) + static_cast<size_t>(to.x) * bytes;
      if (current_row == last_drawn_row && out_row == last_out_row + 1) {
        // Enlarging: the same source row again, already stretched just above.
        std::memcpy(out, out - target.pitch, static_cast<size_t>(out_width) * bytes);
      } else {
        stretch_row(in, out);
      }
      last_drawn_row = current_row;
      last_out_row = out_row;
      ++out_row;
    }
    position += step;
  }
}
