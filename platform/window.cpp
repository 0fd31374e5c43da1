// The window: its size and fullscreen, the flip that shows the 480 × 272
// screen in it (only the rows that changed), and screenshots of the screen.
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "files/files.h"
#include "formats/png_rgba.h"
#include "formats/png_writer.h"
#include "game/buttons.h"
#include "platform/embedded_file.h"
#include "platform/window_internal.h"

namespace platform_detail {

SDL_Surface* window = nullptr;
SDL_Surface* presented = nullptr;
bool shown_valid = false;
std::FILE* frame_log = nullptr;

}  // namespace platform_detail

using namespace platform_detail;

// The window's icon: the desktop icon's 32 × 32 picture, compiled in.
QVPLAY_EMBED_FILE(qvplay_window_icon, QVPLAY_WINDOW_ICON);

namespace {

SDL_Surface* scaled = nullptr;  // the enlarged picture for windows of other depths
int window_depth = 16;          // bits a pixel of the window
int desktop_width = 0, desktop_height = 0;  // the display's size, when SDL knows it
// The screen as the window shows it, to enlarge and send to the display only
// the rows that changed; invalid after the window itself changed.
std::vector<uint16_t> shown_screen;
std::string caption = "qvplay";  // the window's title

// SDL 1.2 takes the icon before the first window is made. The picture is
// the surface SDL_image would read from the PNG (8-bit RGBA, its bytes in
// that order), decoded without it: a window needs no SDL_image.
void set_window_icon() {
  static bool done = false;
  if (done) return;
  done = true;
  rle_picture_t picture;
  std::string problem;
  if (!platform_icon_picture(picture, problem)) return;
  SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(picture.rgba.data(), picture.width, picture.height, 32,
                                               picture.width * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
  if (icon == nullptr) return;
  SDL_WM_SetIcon(icon, nullptr);
  SDL_FreeSurface(icon);
}

// The picture's enlargement in the window as it is: the largest whole factor
// that fits (at least 1), centred.
int window_factor() {
  if (window == nullptr) return 1;
  return std::max(1, std::min(window->w / SCREEN_WIDTH, window->h / SCREEN_HEIGHT));
}

// The PNG file of a 16-bit surface; nothing for another depth.
std::vector<uint8_t> png_of(SDL_Surface* surface) {
  if (surface == nullptr || surface->format->BytesPerPixel != 2) return {};
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return {};
  std::vector<uint8_t> rgb(static_cast<size_t>(surface->w) * surface->h * 3);
  for (int y = 0; y < surface->h; ++y) {
    const auto* row =
        reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < surface->w; ++x) {
      uint8_t* out = &rgb[(static_cast<size_t>(y) * surface->w + x) * 3];
      SDL_GetRGB(row[x], surface->format, &out[0], &out[1], &out[2]);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return png_encode_rgb(surface->w, surface->h, rgb);
}

// The window's conversion, made again when the window's format changes.
platform_conversion_t window_conversion;
SDL_PixelFormat window_conversion_format{};

const platform_conversion_t* conversion_for(const SDL_PixelFormat* format) {
  if (window_conversion.table.empty() || format->BitsPerPixel != window_conversion_format.BitsPerPixel ||
      format->Rmask != window_conversion_format.Rmask || format->Gmask != window_conversion_format.Gmask ||
      format->Bmask != window_conversion_format.Bmask || format->Amask != window_conversion_format.Amask) {
    window_conversion = platform_conversion(format);
    window_conversion_format = *format;
    window_conversion_format.palette = nullptr;
  }
  return window_conversion.table.empty() ? nullptr : &window_conversion;
}

// True when the window is filled smoothly: asked for, and the largest picture
// of the screen's shape is larger than the whole enlargement.
bool smooth_in_use() {
  if (!options.smooth || window == nullptr) return false;
  const int factor = window_factor();
  return std::min(window->w * SCREEN_HEIGHT, window->h * SCREEN_WIDTH) >
         factor * SCREEN_WIDTH * SCREEN_HEIGHT;
}

void show_changed_rows(SDL_Surface* surface, const platform_conversion_t& conversion) {
  const int factor = window_factor();
  const size_t row_pixels = static_cast<size_t>(surface->w);
  if (shown_screen.size() != row_pixels * surface->h) {
    shown_screen.assign(row_pixels * surface->h, 0);
    shown_valid = false;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const int width = std::min(surface->w, window->w / factor);
  const int height = std::min(surface->h * factor, static_cast<int>(window->h));
  const auto left = static_cast<Sint16>((window->w - width * factor) / 2);
  const auto top = static_cast<Sint16>((window->h - height) / 2);
  // Compares a row with the one shown and keeps it; true when it changed.
  auto changed = [&](int row) {
    const auto* now = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                        static_cast<size_t>(row) * surface->pitch);
    uint16_t* before = shown_screen.data() + row_pixels * row;
    if (shown_valid && std::memcmp(now, before, row_pixels * 2) == 0) return false;
    std::memcpy(before, now, row_pixels * 2);
    return true;
  };
  if (smooth_in_use()) {
    // Smooth pictures mix neighbouring rows: any change redraws it all.
    bool any = false;
    for (int y = 0; y < surface->h; ++y) any = changed(y) || any;
    SDL_Rect placed{};
    if (any && platform_smooth_fit(surface, window, conversion, &placed)) SDL_UpdateRects(window, 1, &placed);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    shown_valid = true;
    return;
  }
  static std::vector<SDL_Rect> bands;  // kept from flip to flip, so as not to allocate each time
  bands.clear();
  for (int y = 0; y < surface->h;) {
    if (!changed(y)) {
      ++y;
      continue;
    }
    int end = y + 1;
    while (end < surface->h && changed(end)) ++end;
    platform_enlarge(surface, window, factor, conversion, y, end - y);
    const int band_top = y * factor, band_end = std::min(end * factor, height);
    if (band_top < band_end)
      bands.push_back({left, static_cast<Sint16>(top + band_top), static_cast<Uint16>(width * factor),
                       static_cast<Uint16>(band_end - band_top)});
    y = end;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  shown_valid = true;
  if (!bands.empty()) SDL_UpdateRects(window, static_cast<int>(bands.size()), bands.data());
}

// The slow way, for windows of other depths (8 bits): the enlargement in the
// screen's own format, then SDL's conversion.
void enlarge_through_sdl(SDL_Surface* surface, int factor) {
  if (scaled == nullptr || scaled->w != surface->w * factor || scaled->h != surface->h * factor) {
    if (scaled != nullptr) SDL_FreeSurface(scaled);
    const SDL_PixelFormat* format = surface->format;
    scaled = SDL_CreateRGBSurface(SDL_SWSURFACE, surface->w * factor, surface->h * factor, 16, format->Rmask,
                                  format->Gmask, format->Bmask, 0);
    if (scaled == nullptr) return;
  }
  static const platform_conversion_t identity = [] {
    platform_conversion_t conversion;
    conversion.table.resize(65536);
    for (uint32_t i = 0; i < conversion.table.size(); ++i) conversion.table[i] = i;
    return conversion;
  }();
  platform_enlarge(surface, scaled, factor, identity);
  SDL_Rect at = {static_cast<Sint16>((window->w - scaled->w) / 2), static_cast<Sint16>((window->h - scaled->h) / 2),
                 0, 0};
  SDL_BlitSurface(scaled, nullptr, window, &at);
}

}  // namespace

bool platform_icon_picture(rle_picture_t& picture, std::string& problem) {
  return png_decode_rgba({qvplay_window_icon, static_cast<size_t>(qvplay_window_icon_end - qvplay_window_icon)}, picture,
                         problem);
}

namespace platform_detail {

// A new window (size, fullscreen): black, shown whole at the next flip, with
// the last picture in it at once.
bool set_window(int width, int height, bool fullscreen) {
  const Uint32 flags = SDL_SWSURFACE | SDL_HWPALETTE | (fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
  SDL_Surface* changed = SDL_SetVideoMode(width, height, window_depth, flags);
  if (changed == nullptr) return false;
  window = changed;
  options.fullscreen = fullscreen;
  shown_valid = false;
  SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
  if (presented != nullptr) platform_flip(presented);
  return true;
}

}  // namespace platform_detail

namespace {

void set_caption(const std::string& title) {
  caption = title;
  if (window != nullptr) SDL_WM_SetCaption(caption.c_str(), "qvplay");
}

bool fullscreen() { return options.fullscreen; }

void toggle_fullscreen() {
  if (window == nullptr) return;
  if (!options.fullscreen && desktop_width > 0 && desktop_height > 0)
    set_window(desktop_width, desktop_height, true);
  else
    set_window(SCREEN_WIDTH * options.scale, SCREEN_HEIGHT * options.scale, false);
}

void save_screenshot() {
  if (presented == nullptr) return;
  std::error_code error;
  std::filesystem::create_directories("screenshots", error);
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", std::localtime(&now));
  // A second shot in the same second is STAMP-2.png, and so on: the free
  // name is taken as the file is put in place, never looked for before.
  file_writer_t file;
  const std::vector<uint8_t> png = png_of(presented);
  const bool saved = !png.empty() && file_begin(file, std::string("screenshots/") + stamp + ".png") &&
                     file_write(file, png) && file_finish_numbered(file);
  const std::string line =
      saved ? "Screenshot saved as " + file.path : "Cannot write " + std::string("screenshots/") + stamp + ".png";
  std::fprintf(stderr, "qvplay: %s\n", line.c_str());
  if (!saved && !file.problem.empty()) std::fprintf(stderr, "qvplay: %s\n", file.problem.c_str());
  notify(line);
}

uint32_t ticks() { return SDL_GetTicks(); }

void quit() { SDL_Quit(); }

const window_half_t sdl_half = {read_window_buttons, ticks,          window_key_held, window_key_name,
                                set_caption,         fullscreen,     toggle_fullscreen, save_screenshot,
                                window_quit_queued,  quit};

}  // namespace

void platform_begin_window() { window_half = &sdl_half; }

void platform_hold_display(bool hold) {
  static xcb_connection_t* held = nullptr;
  if (!hold) {
    if (held != nullptr) xcb_disconnect(held);
    held = nullptr;
    return;
  }
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const char* display = std::getenv("DISPLAY");
  if (held != nullptr || driver == nullptr || std::strcmp(driver, "x11") != 0 || display == nullptr ||
      display[0] != ':')
    return;
  // A display that refuses the connection has xcb say why on standard error,
  // as SDL's own connections say it next: this one is silent (no other
  // thread writes there yet).
  std::fflush(stderr);
  const int kept = dup(STDERR_FILENO);
  const int silent = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (kept >= 0 && silent >= 0) dup2(silent, STDERR_FILENO);
  held = xcb_connect(display, nullptr);
  if (kept >= 0 && silent >= 0) dup2(kept, STDERR_FILENO);
  if (kept >= 0) close(kept);
  if (silent >= 0) close(silent);
  if (xcb_connection_has_error(held)) {
    xcb_disconnect(held);
    held = nullptr;
  }
}

SDL_Surface* platform_open_screen(const platform_options_t& chosen) {
  platform_begin_window();
  options = chosen;
  if (options.scale < 1) options.scale = 1;
  int scale = options.headless ? 1 : options.scale;
  Uint32 flags = SDL_SWSURFACE | SDL_HWPALETTE | (options.fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
  // The display's size before the player's first window changes what SDL
  // calls the current mode.
  if (const SDL_VideoInfo* display = SDL_GetVideoInfo();
      display != nullptr && !options.headless && desktop_width == 0 && window == nullptr) {
    desktop_width = display->current_w;
    desktop_height = display->current_h;
  }
  // A scale too large for the display is reduced to the largest that fits.
  if (!options.headless && desktop_width > 0 && desktop_height > 0 &&
      (SCREEN_WIDTH * scale > desktop_width || SCREEN_HEIGHT * scale > desktop_height)) {
    const int fits = std::max(1, std::min(desktop_width / SCREEN_WIDTH, desktop_height / SCREEN_HEIGHT));
    const std::string line =
        "Scale " + std::to_string(scale) + " is too large for this screen: " + std::to_string(fits);
    std::fprintf(stderr, "qvplay: %s\n", line.c_str());
    notify(line);
    scale = fits;
    options.scale = fits;
  }
  int width = SCREEN_WIDTH * scale, height = SCREEN_HEIGHT * scale;
  if (options.fullscreen && desktop_width > 0 && desktop_height > 0) {
    width = desktop_width;
    height = desktop_height;
  }
  // A window at the display's own depth: the flip then only copies. A
  // display of palette colours (and SDL's dummy driver, which says 8 bits)
  // gets 16 bits, as do headless runs, which show nothing.
  int depth = options.window_depth;
  if (depth == 0) {
    const SDL_VideoInfo* display = SDL_GetVideoInfo();
    depth = display != nullptr && display->vfmt != nullptr ? display->vfmt->BitsPerPixel : 16;
  }
  if (options.headless || depth < 15) depth = 16;
  window_depth = depth;
  if (!options.headless) set_window_icon();
  window = SDL_SetVideoMode(width, height, depth, flags);
  if (window == nullptr) return nullptr;
  shown_valid = false;
  SDL_WM_SetCaption(caption.c_str(), "qvplay");

  open_joysticks();

  if (!options.frame_log.empty() && !options.headless && frame_log == nullptr) {
    frame_log = std::fopen(options.frame_log.c_str(), "w");
    if (frame_log == nullptr) std::fprintf(stderr, "qvplay: cannot write %s\n", options.frame_log.c_str());
  }

  restart_clock();
  // Everything draws on a 480 × 272 RGB565 surface of its own; the window
  // only ever receives a scaled copy of it.
  return SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 16, 0xF800, 0x07E0, 0x001F, 0);
}

void platform_flip(SDL_Surface* surface) {
  presented = surface;
  if (surface == nullptr || window == nullptr || options.headless) return;
  if (surface->format->BitsPerPixel != 16) return;
  // The window has the display's own format, so that the flip copies bytes
  // instead of converting them: the enlargement converts on the way.
  const platform_conversion_t* conversion = conversion_for(window->format);
  if (conversion == nullptr || window->format->BytesPerPixel < 2) {
    enlarge_through_sdl(surface, window_factor());
    SDL_Flip(window);
  } else {
    show_changed_rows(surface, *conversion);
  }
  if (frame_log != nullptr) {
    const auto now = static_cast<long long>(monotonic_us());
    if (smooth_in_use())
      std::fprintf(frame_log, "flip %lld %dx%d x%.2f\n", now, window->w, window->h,
                   std::min(static_cast<double>(window->w) / SCREEN_WIDTH, static_cast<double>(window->h) / SCREEN_HEIGHT));
    else
      std::fprintf(frame_log, "flip %lld %dx%d x%d\n", now, window->w, window->h, window_factor());
  }
}

