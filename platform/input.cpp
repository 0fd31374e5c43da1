// The controller in a window: keys and joysticks as the handheld's buttons,
// read once a sample; the window's events, whose key presses go to the
// player's handler.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <utility>

#include "game/buttons.h"
#include "platform/window_internal.h"

using namespace platform_detail;

namespace {

struct key_button_t {
  SDLKey key;
  uint32_t bit;
};
const key_button_t default_key_buttons[] = {
    {SDLK_UP, PSP_UP},         {SDLK_DOWN, PSP_DOWN},     {SDLK_LEFT, PSP_LEFT},       {SDLK_RIGHT, PSP_RIGHT},
    {SDLK_x, PSP_CROSS},       {SDLK_c, PSP_CIRCLE},      {SDLK_z, PSP_SQUARE},        {SDLK_s, PSP_TRIANGLE},
    {SDLK_a, PSP_LTRIGGER},    {SDLK_d, PSP_RTRIGGER},    {SDLK_RETURN, PSP_START},    {SDLK_KP_ENTER, PSP_START},
    {SDLK_SPACE, PSP_SELECT},  {SDLK_RSHIFT, PSP_SELECT},
};
// The keys in use: the defaults, or what the settings bind. A button's first
// key is the one the help overlay and the menu name.
std::vector<key_button_t> key_buttons(std::begin(default_key_buttons), std::end(default_key_buttons));

// Joystick buttons 0, 1, 2, ... in this order.
const uint32_t joystick_buttons[] = {PSP_CROSS,    PSP_CIRCLE,    PSP_SQUARE, PSP_TRIANGLE,
                                     PSP_LTRIGGER, PSP_RTRIGGER, PSP_SELECT, PSP_START};
constexpr Sint16 STICK_THRESHOLD = 16384;
std::vector<SDL_Joystick*> joysticks;

// Keys pressed since the last read: a tap shorter than a sample still counts once.
uint32_t tapped = 0;
uint32_t logged_buttons = 0;  // for the frame log's presses
// When the window's events were last looked at by a read that did not wait.
std::chrono::steady_clock::time_point last_serviced{};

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

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

namespace platform_detail {

void open_joysticks() {
  SDL_JoystickEventState(SDL_IGNORE);
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_Joystick* joystick = SDL_JoystickOpen(i)) joysticks.push_back(joystick);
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
    if (key_handler != nullptr) key_handler(event.key.keysym.sym);
  }
}

uint32_t read_window_buttons() {
  ++reads;
  if (sample_source != nullptr) return sample_source();
  if (options.headless) {
    service_events();
    return scripted_buttons(reads);
  }
  if (pacing) {
    wait_for_next_sample();
    service_events();
  } else {
    // Reads that do not wait (a quick load, fast-forward) come thousands of
    // times a second: the window is looked at a few hundred times.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_serviced >= std::chrono::milliseconds(4)) {
      last_serviced = now;
      service_events();
    }
  }
  uint32_t buttons = held_buttons();
  if (frame_log != nullptr && (buttons & ~logged_buttons) != 0)
    std::fprintf(frame_log, "press %lld\n", static_cast<long long>(monotonic_us()));
  logged_buttons = buttons;
  return buttons;
}

bool window_key_held(int key) {
  if (options.headless || window == nullptr || key <= SDLK_FIRST || key >= SDLK_LAST) return false;
  return SDL_GetKeyState(nullptr)[key] != 0;
}

std::string window_key_name(uint32_t bit) {
  for (const key_button_t& mapping : key_buttons) {
    if (mapping.bit != bit) continue;
    const char* name = SDL_GetKeyName(mapping.key);
    return name != nullptr ? name : "";
  }
  return "";
}

bool window_quit_queued() {
  // Other events stay queued for the main thread.
  SDL_PumpEvents();
  SDL_Event event;
  return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUITMASK) > 0;
}

}  // namespace platform_detail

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
