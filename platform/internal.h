// What the platform's files share among themselves: the options, the
// controller's state, the clock, the exit, and the window's half once SDL
// has started. Not for the rest of the player.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform_detail {

extern platform_options_t options;

// The half of the platform that needs SDL (platform/window.h), in the
// window's module: what the functions of platform.h ask of it once SDL has
// started. Null before, and all through a headless run.
struct window_half_t {
  uint32_t (*read_buttons)();  // platform_read_buttons in the window: a sample's wait, its events, its keys
  uint32_t (*ticks)();         // SDL_GetTicks
  bool (*key_held)(int key);
  std::string (*key_name)(uint32_t bit);
  void (*set_caption)(const std::string& title);
  bool (*fullscreen)();
  void (*toggle_fullscreen)();
  void (*save_screenshot)();
  bool (*quit_queued)();  // a closed window waits in the event queue (looked at from another thread)
  void (*quit)();         // SDL_Quit, as the process ends
};
extern const window_half_t* window_half;

// controller.cpp: the controller's state, which the window's reads share.
extern uint64_t reads;
extern uint32_t (*sample_source)();
extern bool pacing;        // reads wait for the next sample boundary
extern int focus_change;   // since the last look: -1 the window lost the keyboard, 1 got it back
extern void (*key_handler)(int key);
// A headless run's buttons at `tick`, from its input file.
uint32_t scripted_buttons(uint64_t tick);

// clock.cpp: the sample clock starts (again) now.
void restart_clock();
int64_t monotonic_us();
void wait_for_next_sample();

// process.cpp: the exit a signal asked for (-1: none), and leaving.
extern std::atomic<int> requested_exit;
[[noreturn]] void leave_program(int status = 0);
// A line for the player to see (a screenshot saved), or kept until there is
// someone to show it to.
void notify(const std::string& line);

}  // namespace platform_detail
