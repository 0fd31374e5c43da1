// The window's side of the player: what its files share (the window's
// screen surface and font, text, notices and overlays drawn on it, the
// menu, the sound device's ring). They are the one part of the shell that
// uses SDL, built into the window's module (shell/window_side.h), which the
// program loads only when a window opens.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/shell.h"

// ---- The window.
extern SDL_Surface* screen;  // 480 × 272 × 16, what every computation sees (player_screen's pixels)
extern TTF_Font* font;       // "tahoma.ttf" at 12 points, or the built-in font
extern SDL_AudioSpec desired;
// SDL started, the settings applied, the window opened with its font; the
// program ends (status 1) after saying why when no window opened.
void window_start();
// Before the process ends: the font and SDL closed.
void window_end();

// ---- Text and the window's own screens.
// The built-in font at `points`, or null when it cannot be opened. The
// caller closes it.
TTF_Font* builtin_font(int points);
// Text in the menu's font onto the screen.
void draw_text(const std::string& text, int x, int y, SDL_Color colour);
// The error screen of the chosen game (error_screen.h), drawn and shown;
// `footer` says what happens next.
void window_draw_start_error(const std::string& text, const std::string& footer, const char* heading);
// A quick load's progress, drawn and shown.
void window_draw_load_progress(uint64_t done, uint64_t total);
// A line of text in the notices' font, cut to `width` pixels (its end then
// "…"); null when nothing fits or the font cannot be opened. The caller frees it.
SDL_Surface* notice_render_line(const std::string& text, int width, SDL_Color colour);
// The height of a line in a panel of several lines.
constexpr int NOTICE_LINE_HEIGHT = 15;
// Draws the notice, if one is showing (shell/notice.h), onto `screen`. True
// while one shows.
bool notice_draw(SDL_Surface* screen, uint32_t now_ms);
// Draws the debug overlay, when shown (shell/debug_overlay.h), onto `screen`.
void debug_overlay_draw(SDL_Surface* screen);

// ---- The window's output (shell/output.h).
// The window's frame with the player's marks over it (the notices, and the
// pause mark when asked), taken off again after the flip so that screenshots
// and GIFs hold the game alone.
void window_show_frame(bool pause_mark);
// A GIF capture that ended by itself (at its size limit) is said, once.
void window_gif_ended();
// Starts or stops an animated GIF of the game (F9).
void window_toggle_gif();

// ---- Presentation.
extern SDL_Surface* temp_screen;
// A surface's pixels as the shared presentation sees them.
pixels_t screen_pixels(SDL_Surface* surface);
void video_cb(const uint16_t* pixels, uint32_t width, uint32_t height, uint32_t pitch);
int SDL_SoftStretchWYN(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect, int band_trim,
                       int band_top, int band_end);
// ---- Audio ring.
constexpr int32_t DAC_BUFFER_BYTES = 0x80000;
extern uint8_t* DACBuffer;
extern int32_t posAudio;
extern int32_t posTocado;
extern std::atomic<int32_t> retrasoAudio;  // changed by the push and the audio callback
int32_t retraso_audio();  // bytes written and not yet played
void audio_reset_for_tests();
void vdPushSound();       // one tick of mixed sound into the ring
// The same for a tick already mixed: BK_SOUND_VALUES values (TICK_SOUND_BYTES).
void vdPushSoundBlock(const int16_t* block);
void SDLSoundCallback(void* userdata, Uint8* stream, int len);
// The device's buffer, in sample frames: one tick's sound (1/60 s), so that
// the device takes each tick as it comes and a sound leaves the player within
// about a tick of the tick that made it.
constexpr int AUDIO_FRAMES_DEFAULT = TICK_SOUND_BYTES / 4;
void audio_fill_desired(SDL_AudioSpec* format, int frames = AUDIO_FRAMES_DEFAULT);
// The bytes the device takes at a time once it is open (0 while none is):
// the ring then keeps at most that much and two ticks more, dropping whole
// ticks beyond, and the callback keeps the queue short: when every one of
// LEVEL_WINDOW requests found TRIM_BYTES or more beyond itself and
// SPARE_BYTES, the oldest bytes beyond SPARE_BYTES are skipped. So the sound
// never lags behind the game.
void audio_set_device_bytes(int32_t bytes);
// A device buffer of a tick hands a new tick's first byte to the device at
// its next request as long as less than a tick waits before it, so half a
// tick to spare costs no delay, and finds bytes for a request that comes
// early after a late one.
constexpr int32_t SPARE_BYTES = 1472;  // 368 sample frames, half a tick
constexpr int32_t TRIM_BYTES = 736;  // 184 sample frames, about a quarter of a tick
constexpr int LEVEL_WINDOW = 6;
// A request that finds the queue short within SPARE_TRIM_REQUESTS requests of
// a trim grows the spare by SPARE_BYTES, up to SPARE_BYTES_MOST (two ticks);
// each SPARE_EASE_REQUESTS requests that found enough (about ten seconds of
// tick-sized requests) shrink it again by SPARE_BYTES.
constexpr int32_t SPARE_BYTES_MOST = 4 * SPARE_BYTES;
constexpr int SPARE_TRIM_REQUESTS = 4 * LEVEL_WINDOW;
constexpr int SPARE_EASE_REQUESTS = 600;
int32_t audio_queue_limit();
