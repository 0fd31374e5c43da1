// qvr check: a game inside an open ROM, judged as the player would load it.
// Problems keep it from working; warnings are probably mistakes (a name that
// the ROM does not hold, a file no script names, a picture too large to
// show); notes are for information only.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rom/qvrom.h"

struct rom_member_t {
  std::string name;
  const uint8_t* data;
  size_t size;
  bool extended_header;  // written by tar in the posix format; never a file of the game
};

std::vector<rom_member_t> members_of(qvrom_t& rom);

// A script member's source text: a stream decoded, or the plain text.
std::string script_text(const rom_member_t& member);

// Compiles a script as the player would: "" when it compiles, else the error,
// as "NAME.lua:LINE: what" (the chunk is named after the source).
std::string compile_error(lua_State* L, const rom_member_t& member, const std::string& text);

struct findings_t {
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
};

// The largest picture any background shows: four screens of 480 × 272 (a
// background is shown whole, scaled onto the screen; beyond this it is
// shrunk to less than half).
constexpr uint64_t CHECK_PICTURE_PIXELS = 4 * 480 * 272;

// Checks the game. `sources`, for a game folder packed in memory, gives the
// file each member was made from (door.rle from door.png), which warnings
// name instead.
findings_t check_game(qvrom_t& rom, const std::vector<rom_member_t>& members,
                      const std::map<std::string, std::string>& sources = {});
