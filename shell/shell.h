// The console shell: start-up, the game menu, the game cycle and frame loop,
// controller input, frame presentation and the audio ring.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "game/buttons.h"
#include "game/tick.h"
#include "host/qvlua.h"
#include "rom/qvrom.h"
#include "rom/rom_file.h"
#include "shell/settings.h"

// ---- Program-wide state (start-up and game cycle).
extern SDL_Surface* screen;           // 480 × 272 × 16, what every computation sees
extern TTF_Font* font;                // "tahoma.ttf" at 12 points
extern std::string achAppSeleccionada;  // file name (no directory) of the chosen ROM
extern std::string achHighScoreFile;  // the chosen game's value file
extern int32_t inNeedsSpecialZoom;    // presentation layout: 0, 1 or 2
extern int32_t salirderom;            // 1 once the user asked to leave the game
extern rom_image_t data;              // the ROM image buffer, read from a file
extern qvrom_t rom;
extern qvlua_t state;
extern SDL_AudioSpec desired;

// The player's own, shared by its files: how it was started, its settings,
// and playing one game (a ROM file or a game folder) until it is left.
bool headless();
bool direct_start();
extern settings_t settings;
void play(const std::string& path);

// The paths of a game, from the ROM's file name.
std::string rom_path(const std::string& name);
std::string value_path(const std::string& name);
// The frame loop's catch-up ticks: ticks run without drawing after each
// drawn one, so that a machine too slow to draw every frame still plays at
// full speed. From the last period, which ran `skip + 1` ticks: the time the
// loop worked in it (everything but the waits for controller samples), and
// the part of that spent on its drawn tick.
int next_skip_count(int skip, int64_t period_work_us, int64_t drawn_work_us);

void vdIniciaTodo();
[[noreturn]] void vdCore();
// Tells the host each button's first key as bound now, for the help
// overlay's key caps of the games started from now on.
void shell_name_keys_for_help();

// ---- Menu (shell/menu.h has the rest).
void vdSelectApp();
// Ends the program from the menu, as closing the window does.
[[noreturn]] void shell_quit();
// False, with the file's name in `missing`, when the font or a menu picture is missing.
bool menu_check_assets(std::string& missing);

// ---- Input: shell button indices and the controller bits that fill them.
extern uint32_t ancientButtons;
extern int16_t ashBotones[20];
extern int16_t ashPulsaciones[20];
void vdRellenaBotones();
// A tick's sample: the button tables filled (vdRellenaBotones); the buttons
// held, those newly down, and whether Escape was pressed (which leaves the
// game, or cancels a quick load).
struct tick_buttons_t {
  uint32_t held;
  uint32_t pressed;
  bool escape;
};
tick_buttons_t read_tick_buttons();
void vdInput();

// ---- Presentation.
extern SDL_Surface* temp_screen;
// A surface's pixels as the shared presentation sees them.
pixels_t screen_pixels(SDL_Surface* surface);
void video_cb(const uint16_t* pixels, uint32_t width, uint32_t height, uint32_t pitch);
int SDL_SoftStretchWYN(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect, int band_trim,
                       int band_top, int band_end);
// ---- Audio ring.
constexpr int32_t DAC_BUFFER_BYTES = 0x80000;
constexpr int32_t TICK_SOUND_BYTES = 2940;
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
