// The desktop platform under SDL 1.2: a window that shows the 480 × 272
// screen scaled, the keyboard and joysticks as the handheld's controller, a
// 60 Hz sample clock (real or virtual), and the desktop's conveniences.
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "shell/shell.h"
#include "tools/png_writer.h"

namespace {

platform_options_t options;
SDL_Surface* window = nullptr;     // the real video surface, 480 × 272 × scale
SDL_Surface* scaled = nullptr;     // the scaled picture when the window's format differs from the screen's
SDL_Surface* presented = nullptr;  // the last surface handed to platform_flip
std::vector<SDL_Joystick*> joysticks;

void (*exit_handler)() = nullptr;
// An exit asked for by a signal, for the main thread: -1 none, else the status.
std::atomic<int> requested_exit{-1};

// The window and its event queue: held by the main thread except while lent.
std::mutex window_mutex;
bool window_held = false;  // main thread only

std::vector<std::string> first_arguments;
std::string first_directory;
uint32_t (*sample_source)() = nullptr;
bool escape_pressed = false;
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

struct named_button_t {
  const char* name;
  uint32_t bit;
};
const named_button_t button_names[] = {
    {"up", PSP_UP},         {"down", PSP_DOWN},     {"left", PSP_LEFT},         {"right", PSP_RIGHT},
    {"cross", PSP_CROSS},   {"circle", PSP_CIRCLE}, {"square", PSP_SQUARE},     {"triangle", PSP_TRIANGLE},
    {"l", PSP_LTRIGGER},    {"r", PSP_RTRIGGER},    {"start", PSP_START},       {"select", PSP_SELECT},
};

struct key_button_t {
  SDLKey key;
  uint32_t bit;
};
const key_button_t key_buttons[] = {
    {SDLK_UP, PSP_UP},         {SDLK_DOWN, PSP_DOWN},     {SDLK_LEFT, PSP_LEFT},       {SDLK_RIGHT, PSP_RIGHT},
    {SDLK_x, PSP_CROSS},       {SDLK_c, PSP_CIRCLE},      {SDLK_z, PSP_SQUARE},        {SDLK_s, PSP_TRIANGLE},
    {SDLK_a, PSP_LTRIGGER},    {SDLK_d, PSP_RTRIGGER},    {SDLK_RETURN, PSP_START},    {SDLK_KP_ENTER, PSP_START},
    {SDLK_RSHIFT, PSP_SELECT}, {SDLK_SPACE, PSP_SELECT},
};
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
    "  F11                 toggle fullscreen\n"
    "  F12                 save the screen as screenshots/DATE_TIME.png\n"
    "Joystick: hat or first stick for the d-pad; buttons 0 to 7 for Cross, Circle,\n"
    "  Square, Triangle, L, R, Select, Start.\n"
    "In the menu: up and down (or L and R) move, Cross starts the game; close the\n"
    "window to quit.\n";

void toggle_fullscreen() {
  if (window == nullptr) return;
  if (SDL_WM_ToggleFullScreen(window)) {
    options.fullscreen = !options.fullscreen;
    return;
  }
  // Drivers that cannot toggle in place get a new video mode.
  Uint32 flags = (window->flags & ~SDL_FULLSCREEN) | (options.fullscreen ? 0 : SDL_FULLSCREEN);
  SDL_Surface* changed = SDL_SetVideoMode(window->w, window->h, 16, flags);
  if (changed == nullptr) return;
  window = changed;
  options.fullscreen = !options.fullscreen;
  if (presented != nullptr) platform_flip(presented);
}

void save_screenshot() {
  if (presented == nullptr) return;
  std::error_code error;
  std::filesystem::create_directories("screenshots", error);
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", std::localtime(&now));
  std::string path = std::string("screenshots/") + stamp + ".png";
  for (int n = 2; std::filesystem::exists(path, error); ++n)
    path = std::string("screenshots/") + stamp + "-" + std::to_string(n) + ".png";
  if (platform_save_png(presented, path))
    std::fprintf(stderr, "qvplay: saved %s\n", path.c_str());
  else
    std::fprintf(stderr, "qvplay: cannot write %s\n", path.c_str());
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
    if (event.type != SDL_KEYDOWN) continue;
    for (const key_button_t& mapping : key_buttons)
      if (event.key.keysym.sym == mapping.key) tapped |= mapping.bit;
    switch (event.key.keysym.sym) {
      case SDLK_ESCAPE: escape_pressed = true; break;
      case SDLK_F11: toggle_fullscreen(); break;
      case SDLK_F12: save_screenshot(); break;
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

void wait_for_next_sample() {
  using namespace std::chrono;
  steady::time_point start = steady::now();
  int64_t elapsed = duration_cast<nanoseconds>(start - clock_origin).count();
  int64_t next = elapsed * 60 / 1'000'000'000 + 1;
  std::this_thread::sleep_until(clock_origin + nanoseconds(next * 1'000'000'000 / 60));
  waited += steady::now() - start;
}

// Nearest-neighbour enlargement of a 16-bit surface into a 16-bit surface of
// the same format, centred.
void scale_into(SDL_Surface* source, SDL_Surface* target, int factor) {
  int width = std::min(source->w * factor, static_cast<int>(target->w));
  int height = std::min(source->h * factor, static_cast<int>(target->h));
  int left = (target->w - width) / 2, top = (target->h - height) / 2;
  if (SDL_MUSTLOCK(source) && SDL_LockSurface(source) != 0) return;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
    if (SDL_MUSTLOCK(source)) SDL_UnlockSurface(source);
    return;
  }
  auto* target_pixels = static_cast<uint8_t*>(target->pixels);
  for (int y = 0; y < height; y += factor) {
    const auto* in = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(source->pixels) +
                                                       static_cast<size_t>(y / factor) * source->pitch);
    auto* first = reinterpret_cast<uint16_t*>(target_pixels + static_cast<size_t>(top + y) * target->pitch) + left;
    for (int x = 0; x < width; ++x) first[x] = in[x / factor];
    for (int k = 1; k < factor && y + k < height; ++k)
      std::copy(first, first + width,
                reinterpret_cast<uint16_t*>(target_pixels + static_cast<size_t>(top + y + k) * target->pitch) + left);
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (SDL_MUSTLOCK(source)) SDL_UnlockSurface(source);
}

bool same_format(const SDL_PixelFormat* a, const SDL_PixelFormat* b) {
  return a->BitsPerPixel == b->BitsPerPixel && a->Rmask == b->Rmask && a->Gmask == b->Gmask && a->Bmask == b->Bmask;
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
  Uint32 flags = SDL_SWSURFACE | SDL_HWPALETTE | (options.fullscreen ? SDL_FULLSCREEN : 0);
  window = SDL_SetVideoMode(SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale, 16, flags);
  if (window == nullptr) return nullptr;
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
  int factor = options.scale;
  if (same_format(surface->format, window->format) && window->format->BitsPerPixel == 16) {
    scale_into(surface, window, factor);
  } else {
    if (scaled == nullptr || scaled->w != surface->w * factor || scaled->h != surface->h * factor) {
      if (scaled != nullptr) SDL_FreeSurface(scaled);
      const SDL_PixelFormat* format = surface->format;
      scaled = SDL_CreateRGBSurface(SDL_SWSURFACE, surface->w * factor, surface->h * factor, 16, format->Rmask,
                                    format->Gmask, format->Bmask, 0);
      if (scaled == nullptr) return;
    }
    scale_into(surface, scaled, factor);
    SDL_Rect at = {static_cast<Sint16>((window->w - scaled->w) / 2), static_cast<Sint16>((window->h - scaled->h) / 2),
                   0, 0};
    SDL_BlitSurface(scaled, nullptr, window, &at);
  }
  SDL_Flip(window);
  if (frame_log != nullptr) std::fprintf(frame_log, "flip %lld\n", static_cast<long long>(monotonic_us()));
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
  wait_for_next_sample();
  ++reads;
  service_events();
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

bool platform_take_escape() {
  bool pressed = escape_pressed;
  escape_pressed = false;
  return pressed;
}

void platform_set_sample_source(uint32_t (*source)()) { sample_source = source; }

uint64_t platform_reads() { return reads; }

bool platform_button_bits(const std::string& names, uint32_t& bits) {
  bits = 0;
  if (names == "-") return true;
  size_t start = 0;
  for (;;) {
    size_t end = names.find('+', start);
    std::string name = lower(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
    const named_button_t* found = std::find_if(std::begin(button_names), std::end(button_names),
                                               [&](const named_button_t& b) { return name == b.name; });
    if (found == std::end(button_names)) return false;
    bits |= found->bit;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool platform_parse_input_script(const std::string& text, const std::string& name, std::vector<input_step_t>& steps,
                                 std::string& error) {
  steps.clear();
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    auto fail = [&](const std::string& what) {
      error = name + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string tick_word, buttons_word, extra;
    if (!(words >> tick_word)) continue;
    if (!(words >> buttons_word)) return fail("expected TICK BUTTONS, got \"" + tick_word + "\"");
    if (words >> extra) return fail("unexpected \"" + extra + "\" after the buttons");
    if (tick_word.size() > 18 || !std::all_of(tick_word.begin(), tick_word.end(), ::isdigit))
      return fail("\"" + tick_word + "\" is not a tick number");
    input_step_t step{std::stoull(tick_word), 0};
    if (!steps.empty() && step.tick <= steps.back().tick)
      return fail("tick " + tick_word + " does not come after tick " + std::to_string(steps.back().tick));
    if (!platform_button_bits(buttons_word, step.buttons))
      return fail("\"" + buttons_word +
                  "\": buttons are \"-\" or names joined by \"+\" from up, down, left, right, cross, circle, "
                  "square, triangle, l, r, start, select");
    steps.push_back(step);
  }
  return true;
}

bool platform_load_input_script(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::vector<input_step_t> steps;
  if (!platform_parse_input_script(text.str(), path, steps, error)) return false;
  script = std::move(steps);
  script_at = 0;
  return true;
}

bool platform_save_png(SDL_Surface* surface, const std::string& path) {
  if (surface == nullptr || surface->format->BytesPerPixel != 2) return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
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
  return png_write_rgb(path, surface->w, surface->h, rgb);
}

const char* platform_key_layout() { return key_layout; }
