// What the files of the platform's window share among themselves: the
// window, the last screen flipped, the frame log, the window's events.
#pragma once

#include <SDL/SDL.h>

#include <cstdio>

#include "platform/internal.h"
#include "platform/window.h"

namespace platform_detail {

extern SDL_Surface* window;     // the real video surface
extern SDL_Surface* presented;  // the last surface handed to platform_flip
extern bool shown_valid;        // the window shows the last flip's rows (false after the window changed)
extern std::FILE* frame_log;    // --frame-log, when asked for

// window.cpp: a new window of that size; the window after a resize.
bool set_window(int width, int height, bool fullscreen);
// input.cpp: joysticks opened once the video is up.
void open_joysticks();
// input.cpp: the window's events (a close, a resize, keys); the key presses
// go to the shell's handler.
void service_events();
// input.cpp: platform_read_buttons in the window.
uint32_t read_window_buttons();
std::string window_key_name(uint32_t bit);
bool window_key_held(int key);
bool window_quit_queued();

}  // namespace platform_detail
