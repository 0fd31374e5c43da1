// The player's settings: one small text file in the root, "KEY = VALUE" a
// line ("#" starts a comment), read at start and written when a setting
// changes.
//
//   volume = 80          sound volume in percent, 0 to 100 in steps of 10
//   mute = yes           no sound (the volume is kept)
//   scale = 3            window pixels per screen pixel, 1 to 8
//   fullscreen = yes     start in fullscreen
//   scaling = smooth     a picture larger than whole steps fill: smooth, or
//                        sharp (whole steps only, black around)
//   lcd = soft           the LCD look: off, soft or strong (F4 changes it)
//   lcd.contrast = 120   lit segments against the background, 50 to 200 percent
//   lcd.unlit = game     a game's hidden images as faint unlit segments: game
//                        (as the game wants), on (unless the game forbids), off
//   key.cross = x        the keys of a button, SDL's key names, "," between
//   key.select = right shift, space
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/lcd.h"

constexpr const char* SETTINGS_FILE = "settings.txt";
// A settings file is a few lines: a larger one is refused, not read.
constexpr uint64_t SETTINGS_SIZE_LIMIT = 64 * 1024;

struct key_binding_t {
  std::string button;             // as the input files name it: "cross", "l", "start", ...
  std::vector<std::string> keys;  // SDL key names as written
};

struct settings_t {
  int volume = 100;
  bool mute = false;
  int scale = 0;                  // 0: not set
  int fullscreen = -1;            // -1: not set, else 0 or 1
  int smooth = -1;                // scaling: -1 not set, 0 sharp, 1 smooth
  lcd_look_t lcd;                 // the LCD look
  std::vector<key_binding_t> keys;
};

// Reads the settings from `text`; each line that cannot be used is left out
// and reported in `problems` as "NAME:LINE: what is wrong", and so is a key
// bound to a second button. Key names are
// checked by `known_key` (null: any name).
settings_t settings_parse(const std::string& text, const std::string& name, std::vector<std::string>& problems,
                          bool (*known_key)(const std::string&) = nullptr);
// The text of the settings, as settings_parse reads it back.
std::string settings_format(const settings_t& settings);
// The settings file at `path` (all defaults when there is none, or when it
// is refused: not a regular file, or larger than SETTINGS_SIZE_LIMIT, which
// `problems` then says).
settings_t settings_load(const std::string& path, std::vector<std::string>& problems,
                         bool (*known_key)(const std::string&) = nullptr);
// `text`, a settings file, saying `settings`: each setting whose value
// changed has its last usable line rewritten (its comment kept), or a line
// of its own at the end; every other line stays byte for byte. An empty
// `text` becomes settings_format's.
std::string settings_rewrite(const std::string& text, const settings_t& settings);
// Rewrites the file at `path` (settings_rewrite), whole or not at all
// (files/files.h); false with the `problem` when it cannot be written, and
// then the previous file is as it was.
bool settings_save(const std::string& path, const settings_t& settings, std::string& problem);

// A key's name as a key cap says it, from SDL's name: upper case, and
// "return" as the key itself is labelled, "ENTER".
std::string settings_key_cap(const std::string& key_name);
