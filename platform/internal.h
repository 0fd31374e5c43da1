// What the platform's files share among themselves: the options, the window,
// the key and focus events, and the exit. Not for the rest of the player.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform_detail {

extern platform_options_t options;
extern SDL_Surface* window;     // the real video surface
extern SDL_Surface* presented;  // the last surface handed to platform_flip
extern bool shown_valid;        // the window shows the last flip's rows (false after the window changed)
extern std::FILE* frame_log;    // --frame-log, when asked for

// window.cpp: a new window of that size; the window after a resize.
bool set_window(int width, int height, bool fullscreen);
// input.cpp: joysticks opened once the video is up.
void open_joysticks();
// clock.cpp: the sample clock starts (again) now.
void restart_clock();
int64_t monotonic_us();
// process.cpp: the exit a signal asked for (-1: none), and leaving.
extern std::atomic<int> requested_exit;
[[noreturn]] void leave_program(int status = 0);
// A line for the player to see (a screenshot saved), or kept until there is
// someone to show it to.
void notify(const std::string& line);
// input.cpp: the window's events (a close, a resize, keys); the key presses
// go to the shell's handler.
void service_events();

}  // namespace platform_detail
