// The game selection menu, in a module of its own (qvplay_menu.so, with
// SDL_image and SDL_mixer for its pictures and music), which the window's
// module loads only when the menu is first needed; and its rules that need no
// screen: the cursor over the list of names and the listing of roms/
// (files/home.h names a game's pictures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/settings.h"

// The menu until a game is chosen (achAppSeleccionada), or the player quits.
void vdSelectApp();

// What the window's module asks of the menu's.
struct menu_side_t {
  bool (*check_assets)(std::string& missing);  // menu_check_assets
  void (*choose_game)();                       // vdSelectApp
  void (*music_follow_settings)();             // menu_music_follow_settings
};
// The menu module's table, by this name.
#define QVPLAY_MENU_SIDE_SYMBOL "qvplay_menu_side"

constexpr int32_t MENU_VISIBLE_ROWS = 9;

// The highlight: the entry, its row among the visible rows, and the entry in
// the first visible row. posCursor = avanceCursorListado + posCursorEnPantallaListado.
struct menu_cursor_t {
  int32_t posCursor = 0;
  int32_t posCursorEnPantallaListado = 0;
  int32_t avanceCursorListado = 0;
};

// What one controller sample did to the menu.
struct menu_pass_t {
  bool chosen = false;        // Cross: the entry `chosen_index` was chosen
  int32_t chosen_index = -1;  // the entry highlighted before this sample's move
  bool moved = false;         // the highlight moved (the list is drawn again)
  bool fast = false;          // a trigger made the move: no pause after this pass
};

// Applies one sample of held buttons (PSP_* bits) to the cursor over `count`
// names. Cross does nothing when there are no names.
menu_pass_t menu_move(menu_cursor_t& cursor, uint32_t buttons, int32_t count);

// A held direction moves the highlight once when it is pressed and again
// only after it has been held for MENU_REPEAT_DELAY_MS, so a tap moves one
// entry; from then on the moves repeat at the menu's own pace.
constexpr uint32_t MENU_REPEAT_DELAY_MS = 300;
struct menu_repeat_t {
  uint32_t held = 0;      // the direction buttons held at the last sample
  uint32_t since_ms = 0;  // when one of them was last newly pressed
};

// The sample `buttons` read at `now_ms` with the direction buttons (Up,
// Down, L, R) left out while they wait for the repeat delay.
uint32_t menu_repeat(menu_repeat_t& repeat, uint32_t buttons, uint32_t now_ms);

// The buttons held when the menu opens (L and R that left a game) are left
// out of each sample `buttons` until they are released; `ignored` starts as
// the game's last sample.
uint32_t menu_ignore_held(uint32_t& ignored, uint32_t buttons);

// The music's level, 0 to MENU_MUSIC_FULL (SDL_mixer's), for the player's
// volume and mute: the game's sound is scaled the same way.
constexpr int MENU_MUSIC_FULL = 128;
int menu_music_level(const settings_t& settings);
// Sets the playing music (and the menu's sounds) to the settings' level.
void menu_music_follow_settings();

// Brings a cursor remembered from an earlier call back onto a list that has
// since become shorter (or empty), keeping its row where it can.
void menu_fit_cursor(menu_cursor_t& cursor, int32_t count);

// The entries of `directory` in the order the directory gives them, without
// "." and ".."; nothing when it cannot be opened.
std::vector<std::string> menu_list_names(const std::string& directory);

// The line under the list naming the menu's keys as bound now, each key as
// its cap says it: "UP DOWN SELECT   A D SCROLL   X PLAY". `key_name` names
// a button's (a PSP_* bit's) key ("" for none).
std::string menu_footer_text(std::string (*key_name)(uint32_t bit));

// The files the menu cannot do without (the font and its three pictures),
// checked relative to the current directory: false with the first missing
// one's name in `missing`.
bool menu_check_assets(std::string& missing);

// The message shown in the list when roms/ holds nothing.
extern const char MENU_NO_GAMES_TEXT[];
