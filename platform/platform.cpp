// The desktop platform under SDL 1.2: a window that shows the 480 × 272
// screen scaled, the keyboard and joysticks as the handheld's controller, a
// 60 Hz sample clock (real or virtual), and the desktop's conveniences.
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "files/files.h"
#include "platform/buttons.h"
#include "tools/png_writer.h"

namespace {

platform_options_t options;
SDL_Surface* window = nullptr;     // the real video surface, 480 × 272 × scale
SDL_Surface* scaled = nullptr;     // the scaled picture when the window's format differs from the screen's
SDL_Surface* presented = nullptr;  // the last surface handed to platform_flip
std::vector<SDL_Joystick*> joysticks;
int window_depth = 16;                  // bits a pixel of the window
int desktop_width = 0, desktop_height = 0;  // the display's size, when SDL knows it
std::string pending_notice;             // for the notice handler once there is one
// The screen as the window shows it, to enlarge and send to the display only
// the rows that changed; invalid after the window itself changed.
std::vector<uint16_t> shown_screen;
bool shown_valid = false;

void (*exit_handler)() = nullptr;
void (*notice_handler)(const char* text) = nullptr;
// An exit asked for by a signal, for the main thread: -1 none, else the status.
std::atomic<int> requested_exit{-1};

// The window and its event queue: held by the main thread except while lent.
std::mutex window_mutex;
bool window_held = false;  // main thread only

std::vector<std::string> first_arguments;
std::string first_directory;
uint32_t (*sample_source)() = nullptr;
bool escape_pressed = false;
bool pause_pressed = false;   // P since the last look
int focus_change = 0;         // since the last look: -1 the window lost the keyboard, 1 got it back
bool pacing = true;           // reads wait for the next sample boundary
int volume_steps = 0;         // minus and plus since the last look
bool mute_pressed = false;
bool quit_pressed = false;    // Q since the last look
bool quick_save_pressed = false;  // F5
bool quick_load_pressed = false;  // F7
bool gif_pressed = false;         // F9
// Keys pressed since the last read: a tap shorter than a sample still counts once.
uint32_t tapped = 0;
uint64_t reads = 0;

// The sample clock: boundaries k / 60 s after a fixed origin, so the period
// never drifts however long the program runs.
using steady = std::chrono::steady_clock;
steady::time_point clock_origin = steady::now();

// The frame log (--frame-log): flips and presses with their times.
FILE* frame_log = nullptr;
uint32_t logged_buttons = 0;

int64_t monotonic_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady::now().time_since_epoch()).count();
}

std::vector<input_step_t> script;
size_t script_at = 0;

struct key_button_t {
  SDLKey key;
  uint32_t bit;
};
const key_button_t default_key_buttons[] = {
    {SDLK_UP, PSP_UP},         {SDLK_DOWN, PSP_DOWN},     {SDLK_LEFT, PSP_LEFT},       {SDLK_RIGHT, PSP_RIGHT},
    {SDLK_x, PSP_CROSS},       {SDLK_c, PSP_CIRCLE},      {SDLK_z, PSP_SQUARE},        {SDLK_s, PSP_TRIANGLE},
    {SDLK_a, PSP_LTRIGGER},    {SDLK_d, PSP_RTRIGGER},    {SDLK_RETURN, PSP_START},    {SDLK_KP_ENTER, PSP_START},
    {SDLK_RSHIFT, PSP_SELECT}, {SDLK_SPACE, PSP_SELECT},
};
// The keys in use: the defaults, or what the settings bind.
std::vector<key_button_t> key_buttons(std::begin(default_key_buttons), std::end(default_key_buttons));

// Joystick buttons 0, 1, 2, ... in this order.
const uint32_t joystick_buttons[] = {PSP_CROSS,    PSP_CIRCLE,    PSP_SQUARE, PSP_TRIANGLE,
                                     PSP_LTRIGGER, PSP_RTRIGGER, PSP_SELECT, PSP_START};
constexpr Sint16 STICK_THRESHOLD = 16384;

const char key_layout[] =
    "Keyboard:\n"
    "  arrows              d-pad\n"
    "  X  C  Z  S          Cross, Circle, Square, Triangle\n"
    "  A  D                L, R\n"
    "  Enter               Start\n"
    "  Right Shift, Space  Select (toggles the zoom)\n"
    "  Escape              leave the game (as L with R)\n"
    "  P                   pause (also when the window loses the keyboard)\n"
    "  Tab (held)          fast-forward: up to eight times as fast, without sound\n"
    "  M, minus, plus      sound off and on, quieter, louder\n"
    "  F5, F7              quick save, quick load (the game played again to there)\n"
    "  F9                  start or stop an animated GIF in screenshots/\n"
    "  F11                 toggle fullscreen\n"
    "  F12                 save the screen as screenshots/DATE_TIME.png\n"
    "Joystick: hat or first stick for the d-pad; buttons 0 to 7 for Cross, Circle,\n"
    "  Square, Triangle, L, R, Select, Start.\n"
    "In the menu: up and down (or L and R) move, Cross starts the game; Escape or Q\n"
    "(or closing the window) quits.\n";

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

// Fullscreen fills the display; a window has the size the scale gives.
void toggle_fullscreen() {
  if (window == nullptr) return;
  if (!options.fullscreen && desktop_width > 0 && desktop_height > 0)
    set_window(desktop_width, desktop_height, true);
  else
    set_window(SCREEN_WIDTH * options.scale, SCREEN_HEIGHT * options.scale, false);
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
  if (notice_handler != nullptr) notice_handler(line.c_str());
}

[[noreturn]] void leave_program(int status = 0) {
  if (exit_handler != nullptr) exit_handler();
  SDL_Quit();
  std::exit(status);
}

sigset_t exit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

void service_events() {
  if (int status = requested_exit.load(); status >= 0) leave_program(status);
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) leave_program();
    if (event.type == SDL_VIDEOEXPOSE) shown_valid = false;
    if (event.type == SDL_VIDEORESIZE && !options.fullscreen)
      set_window(std::max<int>(event.resize.w, SCREEN_WIDTH), std::max<int>(event.resize.h, SCREEN_HEIGHT), false);
    if (event.type == SDL_ACTIVEEVENT && (event.active.state & SDL_APPINPUTFOCUS))
      focus_change = event.active.gain ? 1 : -1;
    if (event.type != SDL_KEYDOWN) continue;
    for (const key_button_t& mapping : key_buttons)
      if (event.key.keysym.sym == mapping.key) tapped |= mapping.bit;
    switch (event.key.keysym.sym) {
      case SDLK_ESCAPE:
        // Escape leaves fullscreen before it leaves anything else.
        if (options.fullscreen) toggle_fullscreen();
        else escape_pressed = true;
        break;
      case SDLK_p: pause_pressed = true; break;
      case SDLK_m: mute_pressed = true; break;
      case SDLK_q: quit_pressed = true; break;
      case SDLK_MINUS:
      case SDLK_KP_MINUS: --volume_steps; break;
      case SDLK_PLUS:
      case SDLK_EQUALS:
      case SDLK_KP_PLUS: ++volume_steps; break;
      case SDLK_F11: toggle_fullscreen(); break;
      case SDLK_F12: save_screenshot(); break;
      case SDLK_F5: quick_save_pressed = true; break;
      case SDLK_F7: quick_load_pressed = true; break;
      case SDLK_F9: gif_pressed = true; break;
      default: break;
    }
  }
}

uint32_t held_buttons() {
  uint32_t buttons = tapped;
  tapped = 0;
  const Uint8* keys = SDL_GetKeyState(nullptr);
  for (const key_button_t& mapping : key_buttons)
    if (keys[mapping.key]) buttons |= mapping.bit;
  if (!joysticks.empty()) SDL_JoystickUpdate();
  for (SDL_Joystick* joystick : joysticks) {
    if (SDL_JoystickNumHats(joystick) > 0) {
      Uint8 hat = SDL_JoystickGetHat(joystick, 0);
      if (hat & SDL_HAT_UP) buttons |= PSP_UP;
      if (hat & SDL_HAT_DOWN) buttons |= PSP_DOWN;
      if (hat & SDL_HAT_LEFT) buttons |= PSP_LEFT;
      if (hat & SDL_HAT_RIGHT) buttons |= PSP_RIGHT;
    }
    if (SDL_JoystickNumAxes(joystick) >= 2) {
      Sint16 x = SDL_JoystickGetAxis(joystick, 0), y = SDL_JoystickGetAxis(joystick, 1);
      if (x <= -STICK_THRESHOLD) buttons |= PSP_LEFT;
      if (x >= STICK_THRESHOLD) buttons |= PSP_RIGHT;
      if (y <= -STICK_THRESHOLD) buttons |= PSP_UP;
      if (y >= STICK_THRESHOLD) buttons |= PSP_DOWN;
    }
    int count = std::min<int>(SDL_JoystickNumButtons(joystick), std::size(joystick_buttons));
    for (int b = 0; b < count; ++b)
      if (SDL_JoystickGetButton(joystick, b)) buttons |= joystick_buttons[b];
  }
  return buttons;
}

uint32_t scripted_buttons(uint64_t tick) {
  while (script_at < script.size() && script[script_at].tick <= tick) ++script_at;
  return script_at == 0 ? 0 : script[script_at - 1].buttons;
}

// Time spent in wait_for_next_sample, for platform_work_us.
steady::duration waited{0};
// When the window's events were last looked at by a read that did not wait.
steady::time_point last_serviced{};

void wait_for_next_sample() {
  using namespace std::chrono;
  steady::time_point start = steady::now();
  int64_t elapsed = duration_cast<nanoseconds>(start - clock_origin).count();
  int64_t next = elapsed * 60 / 1'000'000'000 + 1;
  std::this_thread::sleep_until(clock_origin + nanoseconds(next * 1'000'000'000 / 60));
  waited += steady::now() - start;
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

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void platform_prepare(const platform_options_t& chosen) {
  platform_take_window_back();
  options = chosen;
  if (options.scale < 1) options.scale = 1;
  if (options.headless) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
}

SDL_Surface* platform_open_screen(const platform_options_t& chosen) {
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
    pending_notice = "Scale " + std::to_string(scale) + " is too large for this screen: " + std::to_string(fits);
    std::fprintf(stderr, "qvplay: %s\n", pending_notice.c_str());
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
  window = SDL_SetVideoMode(width, height, depth, flags);
  if (window == nullptr) return nullptr;
  shown_valid = false;
  SDL_WM_SetCaption("qvplay", "qvplay");

  SDL_JoystickEventState(SDL_IGNORE);
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_Joystick* joystick = SDL_JoystickOpen(i)) joysticks.push_back(joystick);

  if (!options.frame_log.empty() && !options.headless && frame_log == nullptr) {
    frame_log = std::fopen(options.frame_log.c_str(), "w");
    if (frame_log == nullptr) std::fprintf(stderr, "qvplay: cannot write %s\n", options.frame_log.c_str());
  }

  clock_origin = steady::now();
  waited = steady::duration{0};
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
  for (int y = from; y < std::min(to, height); y += factor) {
    const auto* in = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(source->pixels) +
                                                       static_cast<size_t>(y / factor) * source->pitch);
    uint8_t* first = target_pixels + static_cast<size_t>(top + y) * target->pitch + static_cast<size_t>(left) * bytes;
    enlarge_row_any(in, width, factor, conversion, bytes, first);
    for (int k = 1; k < factor && y + k < height; ++k)
      std::memcpy(first + static_cast<size_t>(k) * target->pitch, first, row_bytes);
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (SDL_MUSTLOCK(source)) SDL_UnlockSurface(source);
  return true;
}

uint32_t platform_read_buttons() {
  if (sample_source != nullptr) {
    ++reads;
    return sample_source();
  }
  if (options.headless) {
    ++reads;
    service_events();
    return scripted_buttons(reads);
  }
  if (pacing) {
    wait_for_next_sample();
    service_events();
  } else {
    // Reads that do not wait (a quick load, fast-forward) come thousands of
    // times a second: the window is looked at a few hundred times.
    const steady::time_point now = steady::now();
    if (now - last_serviced >= std::chrono::milliseconds(4)) {
      last_serviced = now;
      service_events();
    }
  }
  ++reads;
  uint32_t buttons = held_buttons();
  if (frame_log != nullptr && (buttons & ~logged_buttons) != 0)
    std::fprintf(frame_log, "press %lld\n", static_cast<long long>(monotonic_us()));
  logged_buttons = buttons;
  return buttons;
}

int64_t platform_work_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady::now() - clock_origin - waited).count();
}

uint32_t platform_ticks() {
  if (options.headless) return static_cast<uint32_t>(reads * 1000 / 60);
  return SDL_GetTicks();
}

int64_t platform_microseconds() {
  if (options.headless) return static_cast<int64_t>(reads * 1'000'000 / 60);
  return static_cast<int64_t>(SDL_GetTicks()) * 1000;
}

void platform_set_clock_frequency(int, int, int) {}

void platform_on_exit(void (*handler)()) { exit_handler = handler; }

void platform_on_notice(void (*show)(const char* text)) {
  notice_handler = show;
  if (show != nullptr && !pending_notice.empty()) show(pending_notice.c_str());
  pending_notice.clear();
}

void platform_block_exit_signals() {
  sigset_t set = exit_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int platform_wait_exit_signal(int timeout_ms) {
  sigset_t set = exit_signals();
  timespec timeout = {timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
  int signal_number = sigtimedwait(&set, nullptr, &timeout);
  return signal_number > 0 ? signal_number : 0;
}

void platform_request_exit(int status) { requested_exit.store(status); }

void platform_lend_window() {
  if (!window_held) return;
  window_held = false;
  window_mutex.unlock();
}

void platform_take_window_back() {
  if (window_held) return;
  window_mutex.lock();
  window_held = true;
}

bool platform_quit_while_lent() {
  if (!window_mutex.try_lock()) return false;
  // Other events stay queued for the main thread.
  SDL_PumpEvents();
  SDL_Event event;
  bool quit = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUITMASK) > 0;
  window_mutex.unlock();
  return quit;
}

void platform_keep_command_line(int argc, char** argv) {
  first_arguments.assign(argv, argv + argc);
  std::error_code error;
  first_directory = std::filesystem::current_path(error).string();
}

void platform_restart(const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = first_arguments;
  if (arguments.empty()) arguments.push_back("qvplay");
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Nothing of this process may stay open in the next one (the audio device,
  // the game's files).
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds)) {
      int fd = std::atoi(entry->d_name);
      if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    closedir(fds);
  }
  if (!first_directory.empty() && chdir(first_directory.c_str()) != 0) return;
  execv("/proc/self/exe", argv.data());
}

bool platform_take_pause() { return std::exchange(pause_pressed, false); }

int platform_take_focus_change() { return std::exchange(focus_change, 0); }

bool platform_fast_forward_held() {
  if (options.headless || window == nullptr) return false;
  return SDL_GetKeyState(nullptr)[SDLK_TAB] != 0;
}

void platform_pace_reads(bool pace) { pacing = pace; }

int platform_take_volume_steps() { return std::exchange(volume_steps, 0); }

bool platform_take_quick_save() { return std::exchange(quick_save_pressed, false); }

bool platform_take_quick_load() { return std::exchange(quick_load_pressed, false); }

bool platform_take_gif() { return std::exchange(gif_pressed, false); }

bool platform_take_quit() { return std::exchange(quit_pressed, false); }

bool platform_take_mute() { return std::exchange(mute_pressed, false); }

bool platform_take_escape() { return std::exchange(escape_pressed, false); }

void platform_set_sample_source(uint32_t (*source)()) { sample_source = source; }

uint64_t platform_reads() { return reads; }

bool platform_button_bits(const std::string& names, uint32_t& bits) {
  bits = 0;
  if (names == "-") return true;
  size_t start = 0;
  for (;;) {
    size_t end = names.find('+', start);
    std::string name = lower(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
    const button_name_t* found = std::find_if(std::begin(BUTTON_NAMES), std::end(BUTTON_NAMES),
                                              [&](const button_name_t& b) { return name == b.name; });
    if (found == std::end(BUTTON_NAMES)) return false;
    bits |= found->bit;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool platform_parse_input_script(std::string_view text, const std::string& name, std::vector<input_step_t>& steps,
                                 std::string& error) {
  steps.clear();
  // A step takes four bytes at the least ("1 -\n"): room for them all at
  // once, rather than twice as much while the list grows.
  steps.reserve(std::min<size_t>(std::count(text.begin(), text.end(), '\n'), text.size() / 4) + 1);
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    auto fail = [&](const std::string& what) {
      error = name + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    line = line.substr(0, line.find('#'));
    std::string_view words[3];
    int count = 0;
    for (size_t at = 0; at < line.size() && count < 3;) {
      while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
      size_t word_end = at;
      while (word_end < line.size() && !std::isspace(static_cast<unsigned char>(line[word_end]))) ++word_end;
      if (word_end > at) words[count++] = line.substr(at, word_end - at);
      at = word_end;
    }
    if (count == 0) continue;
    const std::string tick_word(words[0]);
    if (count == 1) return fail("expected TICK BUTTONS, got \"" + tick_word + "\"");
    if (count == 3) return fail("unexpected \"" + std::string(words[2]) + "\" after the buttons");
    if (tick_word.size() > 18 || !std::all_of(tick_word.begin(), tick_word.end(), ::isdigit))
      return fail("\"" + tick_word + "\" is not a tick number");
    input_step_t step{std::stoull(tick_word), 0};
    if (!steps.empty() && step.tick <= steps.back().tick)
      return fail("tick " + tick_word + " does not come after tick " + std::to_string(steps.back().tick));
    if (!platform_button_bits(std::string(words[1]), step.buttons))
      return fail("\"" + std::string(words[1]) +
                  "\": buttons are \"-\" or names joined by \"+\" from up, down, left, right, cross, circle, "
                  "square, triangle, l, r, start, select");
    steps.push_back(step);
  }
  return true;
}

bool platform_load_input_script(const std::string& path, std::string& error) {
  std::string text;
  if (!file_read_whole(path, INPUT_SCRIPT_LIMIT, text, error)) return false;
  std::vector<input_step_t> steps;
  if (!platform_parse_input_script(text, path, steps, error)) return false;
  script = std::move(steps);
  script_at = 0;
  return true;
}

bool platform_save_png(SDL_Surface* surface, const std::string& path) {
  const std::vector<uint8_t> png = png_of(surface);
  std::string problem;
  return !png.empty() && file_write_whole(path, png, problem);
}

const char* platform_key_layout() { return key_layout; }

bool platform_key_by_name(const std::string& name, int& key) {
  const std::string wanted = lower(name);
  for (int k = SDLK_FIRST + 1; k < SDLK_LAST; ++k) {
    const char* known = SDL_GetKeyName(static_cast<SDLKey>(k));
    if (known != nullptr && known[0] != 0 && wanted == lower(known) && wanted != "unknown key") {
      key = k;
      return true;
    }
  }
  return false;
}

void platform_bind_keys(uint32_t bit, const std::vector<int>& keys) {
  std::erase_if(key_buttons, [&](const key_button_t& mapping) { return mapping.bit == bit; });
  for (int key : keys) key_buttons.push_back({static_cast<SDLKey>(key), bit});
}
