// The look of a liquid-crystal screen over a game's frames, for every front
// end: segments that darken and clear over tens of milliseconds, the shadow
// lit segments cast on the reflector behind them, a contrast knob, and the
// faint unlit segments (the images a game keeps hidden). It works on the
// 480 × 272 screen after the frame is presented and never touches the game:
// the game's background, sprites and ticks are the same with it or without.
//
// A segment is lit where the frame differs from the game's own background
// picture presented the same way; everything else is the background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/present.h"

struct qvrom_t;

// How long liquid crystal takes: off (each frame exactly), soft, strong.
enum class lcd_level_t : uint8_t { off, soft, strong };
// The player's wish for the unlit segments: as the game wants (the
// default), shown unless the game forbids it, or never.
enum class lcd_unlit_t : uint8_t { game, on, off };
// What a game's ROM says about its hidden images.
enum class lcd_wish_t : uint8_t { none, want, never };

struct lcd_look_t {
  lcd_level_t level = lcd_level_t::off;
  int contrast = 100;  // percent: lit segments against the background, LCD_CONTRAST_LOW to LCD_CONTRAST_HIGH
  lcd_unlit_t unlit = lcd_unlit_t::game;
};
constexpr int LCD_CONTRAST_LOW = 50;
constexpr int LCD_CONTRAST_HIGH = 200;

// The times and strengths of a level: each pixel moves toward its new colour
// as 1 − e^(−t/τ), lit segments with `rise_us`, cleared ones with `fall_us`.
struct lcd_times_t {
  int64_t rise_us;
  int64_t fall_us;
  int shadow;  // how much a shadow darkens the background, in 256ths
};
lcd_times_t lcd_times(lcd_level_t level);

// Names as settings, options and the command line write them ("off",
// "soft", "strong"; "game", "on", "off"), and back (nothing for another word).
const char* lcd_level_name(lcd_level_t level);
std::optional<lcd_level_t> lcd_level_named(std::string_view name);
const char* lcd_unlit_name(lcd_unlit_t unlit);
std::optional<lcd_unlit_t> lcd_unlit_named(std::string_view name);
// A look as one word: LEVEL[,contrast=N][,unlit=game|on|off]
// ("strong,contrast=120"); false with `problem` when it is not one.
bool lcd_look_parse(std::string_view text, lcd_look_t& look, std::string& problem);
// The level after `level`, round: off, soft, strong, off.
lcd_level_t lcd_next_level(lcd_level_t level);

// The look the front end shows (all off at the start: frames are exact).
void lcd_set_look(const lcd_look_t& look);
const lcd_look_t& lcd_look();

// The member of a ROM that says what its hidden images are: "KEY = VALUE"
// lines, "#" starting a comment; the key "unlit" with "want" (draw them
// faintly, as unlit segments) or "never" (they are not segments).
constexpr const char* LCD_MEMBER = "lcd.txt";
constexpr uint32_t LCD_MEMBER_LIMIT = 4096;
// The wish `text` says, or `problem` about the first line that is not
// understood (and no wish).
lcd_wish_t lcd_wish_parse(std::string_view text, std::string& problem);
// The wish a member of `size` bytes says: as lcd_wish_parse, and none with a
// `problem` when it is larger than LCD_MEMBER_LIMIT.
lcd_wish_t lcd_wish_read(const uint8_t* data, size_t size, std::string& problem);
// The running game's wish (none when it says nothing or says it wrongly),
// read from its ROM when it starts.
void lcd_set_wish(lcd_wish_t wish);
lcd_wish_t lcd_wish_of(qvrom_t* rom);
// The unlit segments are the hidden images on layers below this one: the
// help overlay's (30000 and 30001, made by the player's own units) are not
// the game's screen.
constexpr uint16_t LCD_UNLIT_LAYER_LIMIT = 30000;
// Whether the unlit segments are drawn: the player's setting with the game's wish.
bool lcd_unlit_shown();
// Whether any part of the look acts: false, and frames are presented exactly
// as without it.
bool lcd_active();

// The screens the look needs besides the frame: the background without
// sprites, and the background with only the hidden sprites, each presented
// as the frame is. Sized as `screen`; valid until the next call.
pixels_t lcd_bare_screen(const pixels_t& screen);
pixels_t lcd_unlit_screen(const pixels_t& screen);

// The look over `area` of `screen`, which holds the frame just presented
// (the bare and, when shown, the unlit screen hold theirs): `elapsed_us` of
// the game's time since the last frame, or `afresh` when what was on the
// screen before is gone (every pixel takes its new colour at once).
void lcd_apply(const pixels_t& screen, const present_rect_t& area, int64_t elapsed_us, bool afresh);
// The next frame starts afresh.
void lcd_forget();
