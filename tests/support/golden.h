// The table of the bundled games' screens (tests/games/golden/screens.tsv),
// read by each front end's check of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct golden_row_t {
  std::string game;   // the ROM's file name
  std::string input;  // an input file beside the table
  uint64_t tick;
  std::string hash;   // present_screen_hash, 16 hex digits
  std::string look;   // the LCD look (lcd_look_parse's word), or "" for the exact frames
};

// The table's rows, from the folder that holds it: "screens.tsv" (game,
// input, tick, screen), or "lcd_screens.tsv", the same with the LCD look
// before the screen.
std::vector<golden_row_t> golden_rows(const std::filesystem::path& folder, const char* table = "screens.tsv");
