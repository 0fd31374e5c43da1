// What qvr check reads in a game's Lua source: the names the scripts give to
// members of the ROM. A name is string literals joined with "..", where a
// part that only running the game could tell (a variable, a call) is a hole:
// "digit" .. d .. ".rle" is the name "digit", a hole, ".rle". Functions that
// build a name from a parameter ("local function sprite(name) ... name ..
// ".rle"") are noted with the calls that give them arguments, so that
// sprite("door") names "door.rle". Comments and long strings name nothing,
// but a comment "-- qvr: ignore NAME..." lists names whose warnings the author
// has silenced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct name_piece_t {
  enum kind_t { literal, hole, parameter } kind = literal;
  std::string text;  // literal: as written (escapes as they stand); hole: a variable's name, or ""
  int index = 0;     // parameter: which of the function's parameters, from 0
};

struct script_name_t {
  std::vector<name_piece_t> pieces;  // adjacent texts are joined, and adjacent holes
  int line = 0;
  bool unit = false;  // the argument of loadunit("NAME")
};

// A function whose body builds names from its parameters, such as
// sprite(name, x, y) with name .. ".rle": its name (the last part of a.b:c)
// and each such name, with `parameter` pieces.
struct name_function_t {
  std::string name;
  std::vector<std::vector<name_piece_t>> names;
};

// A call f(a, b) or obj.f"a": each argument as a name's pieces (a single
// hole when it is not string literals and holes joined with "..").
struct name_call_t {
  std::string function;
  std::vector<std::vector<name_piece_t>> arguments;
  int line = 0;
};

struct script_scan_t {
  std::vector<script_name_t> names;
  std::vector<name_function_t> functions;
  std::vector<name_call_t> calls;
  std::vector<std::string> ignored;  // the names of "-- qvr: ignore" comments
};

script_scan_t scan_script(std::string_view source);

// The names the calls give to the functions' names: sprite("door", 0, 0)
// with sprite's name .. ".rle" is "door.rle", at the call's line.
std::vector<script_name_t> names_through_calls(const std::vector<name_function_t>& functions,
                                               const std::vector<name_call_t>& calls);

// Whether `text` is a name of that shape: each hole stands for any text.
bool name_matches(const std::vector<name_piece_t>& pieces, std::string_view text);
