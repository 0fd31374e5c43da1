// The platform's window: SDL 1.2's video, the window and its scaling, the
// keys and joysticks. It lives in the window's module (shell/window_side.h):
// a headless run never loads it. From SDL's start on, the controller and the
// clock of platform/platform.h are the window's.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/rle_writer.h"
#include "platform/platform.h"

// SDL has started: from now on the controller (keys and joysticks, the
// window's events, a sample's wait), the millisecond clock (SDL_GetTicks) and
// the window's own calls of platform.h are the window's. platform_open_screen
// does it too.
void platform_begin_window();

// SDL 1.2 opens the X display twice as it starts, the first time only to see
// that it is there: an X server that has no other client starts itself
// afresh when that first connection closes, and the second waits 100 to
// 200 ms for it. A connection of the player's own, held from before SDL
// starts until the window is open, spares the wait. Only for a local display
// that SDL's X11 driver draws on; nothing (and nothing said) when it cannot
// be opened.
void platform_hold_display(bool hold);

// Starts SDL's video with a window of 480 × 272 × scale (or the dummy driver)
// and returns the 480 × 272 × 16 surface that everything draws on. The window
// itself stays private to the platform (SDL_GetVideoSurface). Null when the
// video mode was refused.
SDL_Surface* platform_open_screen(const platform_options_t& options);
// Shows the screen surface in the window (scaled), instead of SDL_Flip.
void platform_flip(SDL_Surface* screen);

// What platform_flip does to reach a window of another format in one pass.
// How RGB565 pixels become pixels of a window's format, exactly as SDL's own
// conversion makes them.
struct platform_conversion_t {
  // Every RGB565 value's pixel (its bytes in memory order, low bytes first,
  // for 24 bits).
  std::vector<uint32_t> table;
  // Every RGB565 value's colour as that pixel shows it, 0x00RRGGBB, for the
  // smooth picture's blending.
  std::vector<uint32_t> rgb;
  // The table is each value's channels shifted into place in a 32-bit
  // 0x00RRGGBB pixel (as SDL 1.2 widens them: no low bits repeated), so
  // that pixels can be worked out rather than looked up.
  bool shifts_to_xrgb = false;
};
platform_conversion_t platform_conversion(const SDL_PixelFormat* format);
// Enlarges a 16-bit RGB565 surface `factor` times into `target`, centred,
// converting every pixel (`conversion` from platform_conversion for the
// target's format): all of it, or the `rows` source rows from `first_row`.
// Each enlarged row is converted once and copied to the rows that repeat it.
// False, touching nothing, when the target is not 16, 24 or 32 bits deep.
// platform_flip does this only for the rows that changed since the last
// flip, and sends only those to the display.
bool platform_enlarge(SDL_Surface* source, SDL_Surface* target, int factor, const platform_conversion_t& conversion,
                      int first_row = 0, int rows = 1 << 30);

// Fills `target` with the largest picture of `source`'s shape that fits in it,
// centred, each screen pixel a block whose edges are blended with its
// neighbours' (bilinear filtering sharpened by the enlargement), so that a
// picture of any size keeps even pixels without jagged steps. Touches only
// that rectangle, which `placed` receives. False, touching nothing, when
// `source` is not 16-bit RGB565 or `target` not 16, 24 or 32 bits deep.
// `conversion` is platform_conversion's for the target's format.
bool platform_smooth_fit(SDL_Surface* source, SDL_Surface* target, const platform_conversion_t& conversion,
                         SDL_Rect* placed = nullptr);

// The window's icon, the desktop icon's 32 × 32 picture compiled in: its
// RGBA pixels.
bool platform_icon_picture(rle_picture_t& picture, std::string& problem);

// The SDL key of a key name as SDL spells it ("x", "return", "right shift",
// in any case); false when there is none.
bool platform_key_by_name(const std::string& name, int& key);
// From now on the keys for the controller bit `bit` are `keys` (which may be
// none), in place of the defaults.
void platform_bind_keys(uint32_t bit, const std::vector<int>& keys);
