// The platform layer: where the handheld's services stood (controller,
// clock, power, the exit request), on a desktop with SDL 1.2.
#pragma once

#include <SDL/SDL.h>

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

// Waits for the next 1/60-second boundary of a steady clock (headless: moves
// the virtual clock on by exactly 1/60 s), services the event queue, and
// returns the held buttons as the controller's bits (PSP_* in shell.h).
uint32_t platform_read_buttons();
// Microseconds the program has worked since start-up: the time of a steady
// clock less the time spent waiting for controller samples.
int64_t platform_work_us();
// Milliseconds since start-up: SDL_GetTicks, or the virtual clock.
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

// Headless input: the buttons held from each step's tick on (read from an
// input file with record_read_input, game/record.h).
void platform_set_input_script(std::vector<input_step_t> steps);
// The number of controller reads made so far (headless tick counter).
uint64_t platform_reads();

// Writes a 16-bit surface as an RGB PNG file, whole or not at all
// (files/files.h), replacing one of that name. False when it cannot.
bool platform_save_png(SDL_Surface* surface, const std::string& path);
// The SDL key of a key name as SDL spells it ("x", "return", "right shift",
// in any case); false when there is none.
bool platform_key_by_name(const std::string& name, int& key);
// From now on the keys for the controller bit `bit` are `keys` (which may be
// none), in place of the defaults.
void platform_bind_keys(uint32_t bit, const std::vector<int>& keys);
// The name of the first key for the controller bit `bit`, as SDL spells it
// ("x", "return"); "" when no key is bound to it.
std::string platform_key_name(uint32_t bit);

// The controller's default keys and joystick, as --help shows them.
const char* platform_button_help();
