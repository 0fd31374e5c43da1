// The platform layer: where the handheld's services stood (controller,
// clock, power, the exit request), on a desktop. These need no SDL: a
// headless run has them all in the program itself. Once a window's SDL has
// started (platform/window.h, in the window's module), the controller, the
// clock and the window's own calls go to it.
#pragma once

#include "game/present.h"
#include "game/record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct platform_options_t {
  bool headless = false;   // dummy video and audio, a virtual clock, no pacing
  int scale = 2;           // window pixels per screen pixel
  bool fullscreen = false;
  bool smooth = false;     // fill the window with a smooth picture where whole steps leave a border
  int window_depth = 0;    // bits a window pixel: 0 for the display's own (the flip then only copies)
  std::string frame_log;   // when set, flips and presses are logged there with their times
};

// Chooses SDL's drivers before SDL_Init (the dummy ones when headless, X11
// for a window unless SDL_VIDEODRIVER says otherwise) and keeps the options
// for platform_open_screen. Why no window can open (no display), or "".
std::string platform_prepare(const platform_options_t& options);

// Waits for the next 1/60-second boundary of a steady clock (headless: moves
// the virtual clock on by exactly 1/60 s), services the event queue, and
// returns the held buttons as the controller's bits (PSP_* in shell.h).
uint32_t platform_read_buttons();
// Microseconds the program has worked since start-up: the time of a steady
// clock less the time spent waiting for controller samples.
int64_t platform_work_us();
// Milliseconds since start-up: SDL_GetTicks in a window, or the virtual clock.
uint32_t platform_ticks();
// The script host's time in microseconds: SDL_GetTicks() × 1000, or the
// virtual clock exactly (reads × 1000000 / 60).
int64_t platform_microseconds();
// The processor clock call of the handheld; nothing to do here.
void platform_set_clock_frequency(int cpu, int ram, int bus);

// Called with a short line for the player to see (a screenshot saved).
void platform_on_notice(void (*show)(const char* text));

// Called once when the user closes the window or the process is asked to end
// (SIGTERM, SIGINT, SIGHUP), before the process ends.
void platform_on_exit(void (*handler)());

// ---- Staying responsive while a game's script runs.
// The process's exit signals are taken by one thread that waits for them
// (platform_wait_exit_signal); call before any thread starts.
void platform_block_exit_signals();
// Waits up to `timeout_ms` for an exit signal; its number, or 0.
int platform_wait_exit_signal(int timeout_ms);
// Asks the main thread to end the program at its next controller read, as a
// closed window does, with this exit status.
void platform_request_exit(int status);
// The main thread owns the window and its event queue, except while it runs a
// game's script: between platform_lend_window and platform_take_window_back
// another thread may look at the queue (platform_quit_while_lent).
void platform_lend_window();
void platform_take_window_back();
// From another thread: true when the window was closed while it is lent.
// False when it is not lent or in use.
bool platform_quit_while_lent();
// The command line and directory the program was started with, for
// platform_restart; call first thing in main.
void platform_keep_command_line(int argc, char** argv);
// Replaces the process with a fresh start of the player, from its first
// directory, with its first arguments and `extra` ones. Returns only when
// that fails.
void platform_restart(const std::vector<std::string>& extra);
// Key presses go to `pressed` (SDL's key codes), as they come, from the
// reads that look at the window: what a key means is the player's to say.
void platform_on_key(void (*pressed)(int key));
// True while the key is held (never in a headless run).
bool platform_key_held(int key);
// How the window's hold on the keyboard last changed since the last call:
// -1 lost, 1 got back, 0 no change.
int platform_take_focus_change();
// Fullscreen fills the display; a window has the size the scale gives.
// The window's title, now and in any window opened later ("qvplay" until set).
void platform_set_caption(const std::string& title);
bool platform_fullscreen();
void platform_toggle_fullscreen();
// Saves the screen last flipped as screenshots/DATE_TIME.png (a second one in
// the same second gets "-2", and so on) and says so.
void platform_save_screenshot();
// Whether platform_read_buttons waits for the next sample boundary (it does
// unless told otherwise): fast-forward reads several samples at once.
void platform_pace_reads(bool pace);

// Replaces the controller (and the wait) with `source`, for tests; null
// restores the real controller.
void platform_set_sample_source(uint32_t (*source)());

// Headless input: the buttons held from each step's tick on, read from the
// input file as the ticks come (game/record.h; checked whole before, with
// record_input_check). The stream lives as long as the run.
void platform_set_input_script(record_input_stream_t* stream);
// The number of controller reads made so far (headless tick counter).
uint64_t platform_reads();

// Writes a 480 × 272 RGB565 screen as an RGB PNG file, whole or not at all
// (files/files.h), replacing one of that name, each pixel widened to 8-bit
// channels as SDL widens it (present_rgb_of). False when it cannot.
bool platform_save_png(const pixels_t& screen, const std::string& path);
// The name of the first key for the controller bit `bit`, as SDL spells it
// ("x", "return"); "" when no key is bound to it.
std::string platform_key_name(uint32_t bit);

// The controller's default keys and joystick, as --help shows them.
const char* platform_button_help();
