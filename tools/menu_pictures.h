// A game's two menu pictures, drawn from a screenshot of it: the large one
// (480 × 212, a JPEG drawn at (0, 60), below the menu's title bar) is the
// menu's scene with the handheld in the game's colour, the game on its screen
// and its name under it; the small one (128 × 96, a PNG drawn at (340, 86))
// is the screenshot on the handheld's screen. For qvr pictures, qvr new and
// qvr install.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/rle_writer.h"

constexpr int MENU_LARGE_WIDTH = 480, MENU_LARGE_HEIGHT = 212;
constexpr int MENU_SMALL_WIDTH = 128, MENU_SMALL_HEIGHT = 96;
// The handheld's colour when none is given: c8402f.
constexpr std::array<uint8_t, 3> MENU_DEFAULT_COLOUR = {0xc8, 0x40, 0x2f};
// The longest label the handheld's screen is wide enough for.
constexpr size_t MENU_LABEL_MAX = 22;

struct menu_pictures_t {
  std::vector<uint8_t> large_jpeg;
  std::vector<uint8_t> small_png;
};

// The ROM's name without its folder and without ".qvr" (in any case), if it
// has one: what the menu shows, and the stem of its pictures' names.
std::string menu_title_of(std::string_view rom_name);

// The text under the handheld's screen, in the capitals of its font (A to Z,
// 0 to 9, space and &'+,-./:), other characters as spaces, spaces run
// together, at most MENU_LABEL_MAX characters. `from_title`: the title up to
// its first "(" ("Fire (Wide Screen)" is "FIRE").
std::string menu_label_of(std::string_view text, bool from_title);

// "c8402f" or "#c8402f" as a colour; false for anything else.
bool menu_parse_colour(std::string_view text, std::array<uint8_t, 3>& colour);

// Both pictures from `shot` (RGBA, any size: fitted into the handheld's
// screen, with a border when its shape differs; alpha over black), with
// `label` (already as menu_label_of gives it) and the handheld's `colour`.
// The same arguments always give the same bytes.
menu_pictures_t menu_pictures_draw(const rle_picture_t& shot, const std::string& label,
                                   std::array<uint8_t, 3> colour);
