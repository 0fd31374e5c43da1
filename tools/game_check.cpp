// qvr check's judgement of a game: its container and scripts as the player
// loads them, and what its scripts name against what the ROM holds.
#include "tools/game_check.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include "engine/bk_image.h"
#include "formats/bstream.h"
#include "game/lcd.h"
#include "host/builtin.h"
#include "tools/script_scan.h"

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The extensions of the members scripts name, and of the files they are made from.
constexpr const char* NAME_EXTENSIONS[] = {".rle", ".snd", ".bs", ".lua", ".png", ".wav"};

// A script's name as its author knows it: NAME.bs was NAME.lua.
std::string script_name(const std::string& member) {
  return ends_with(member, ".bs") ? member.substr(0, member.size() - 3) + ".lua" : member;
}

bool is_builtin(const std::string& name) { return in_word_set(name.c_str(), name.size()) != nullptr; }

// A member without its extension: "door" of "door.rle".
std::string stem_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || name.find('/', dot) != std::string::npos ? name : name.substr(0, dot);
}

// The file a member was made from, as its author knows it.
std::string source_of(const std::map<std::string, std::string>& sources, const std::string& member) {
  const auto source = sources.find(member);
  return source == sources.end() ? member : source->second;
}

// A name with each run of digits as "#": digit0.rle and digit9.rle alike.
std::string without_numbers(const std::string& name) {
  std::string shape;
  for (char c : name)
    if (c < '0' || c > '9') shape += c;
    else if (shape.empty() || shape.back() != '#') shape += '#';
  return shape;
}

// A warning and the name it is about, which "-- qvr: ignore NAME" silences.
struct warning_t {
  std::string about;
  std::string text;
};

struct scanned_script_t {
  std::string name;  // as its author knows it
  bool builtin_name;
  script_scan_t scan;
};

struct picture_t {
  std::string name;
  int width, height;
};

bool has_text(const script_name_t& name) {
  return std::any_of(name.pieces.begin(), name.pieces.end(),
                     [](const name_piece_t& piece) { return piece.kind == name_piece_t::literal; });
}

bool known(const script_name_t& name) { return name.pieces.size() == 1 && name.pieces[0].kind == name_piece_t::literal; }

// "digit*.rle": a name built at run time, its holes as "*".
std::string shape_text(const script_name_t& name) {
  std::string text;
  for (const name_piece_t& piece : name.pieces) text += piece.kind == name_piece_t::literal ? piece.text : "*";
  return text;
}

// The extension a name ends with, of those scripts name members by; "" for none.
std::string_view extension_of(std::string_view text) {
  for (const char* extension : NAME_EXTENSIONS)
    if (ends_with(text, extension) && text.size() > std::string_view(extension).size()) return extension;
  return "";
}

// Whether a name built at run time says more than its extension: "digit" ..
// d .. ".rle" picks some pictures, name .. ".rle" any.
bool picks_some(const script_name_t& name) {
  size_t letters = 0;
  for (const name_piece_t& piece : name.pieces)
    if (piece.kind == name_piece_t::literal) letters += piece.text.size();
  const name_piece_t& last = name.pieces.back();
  for (const char* extension : NAME_EXTENSIONS)
    if (last.kind == name_piece_t::literal && ends_with(last.text, extension)) {
      letters -= std::string_view(extension).size();
      break;
    }
  return letters > 0;
}

// Whether a name built at run time may be a built-in file's (boxybold_ .. code .. ".rle").
bool builtin_matches(const script_name_t& name) {
  for (const builtin_file_t* file = builtin_files; file->name != nullptr; ++file)
    if (name_matches(name.pieces, file->name)) return true;
  return false;
}

bool names_member(const script_name_t& name, const std::string& member) {
  if (name.unit) return false;
  if (known(name)) return name.pieces[0].text == member || name.pieces[0].text == stem_of(member);
  return picks_some(name) && (name_matches(name.pieces, member) || name_matches(name.pieces, stem_of(member)));
}

// Warnings for the names one script gives that the ROM (with the player's
// built-in files) does not hold: a misspelt name gives nil at run time.
void check_names(const std::vector<rom_member_t>& members, const std::string& script,
                 std::vector<script_name_t> names, std::vector<warning_t>& warnings) {
  auto held = [&](const std::string& name) {
    return is_builtin(name) ||
           std::any_of(members.begin(), members.end(), [&](const rom_member_t& m) { return m.name == name; });
  };
  auto pack_note = [](std::string_view text) -> std::string {
    if (ends_with(text, ".png")) return " (qvr pack makes NAME.rle of NAME.png)";
    if (ends_with(text, ".wav")) return " (qvr pack makes NAME.snd of NAME.wav)";
    return "";
  };
  std::stable_sort(names.begin(), names.end(), [](const script_name_t& a, const script_name_t& b) { return a.line < b.line; });
  std::set<std::pair<int, std::string>> told;  // a name given twice on a line (by a call and its function) once
  for (const script_name_t& name : names) {
    if (!has_text(name)) continue;
    const std::string place = script + ":" + std::to_string(name.line) + ": ";
    const std::string text = shape_text(name);
    if (!told.insert({name.line, text}).second) continue;
    if (known(name) && name.unit) {
      if (!held(text + ".lua") && !held(text + ".bs"))
        warnings.push_back({text, place + "unit \"" + text + "\" is neither built in nor in the ROM (" + text +
                                      ".lua or " + text + ".bs)"});
      continue;
    }
    if (text.find_first_of(" \t\\") != std::string::npos || extension_of(text).empty()) continue;
    if (known(name)) {
      if (!held(text)) warnings.push_back({text, place + "\"" + text + "\" is not in the ROM" + pack_note(text)});
      continue;
    }
    if (!picks_some(name)) continue;
    const bool matched =
        std::any_of(members.begin(), members.end(), [&](const rom_member_t& m) { return name_matches(name.pieces, m.name); }) ||
        builtin_matches(name);
    if (!matched)
      warnings.push_back({text, place + "\"" + text + "\" (built as the game runs) matches nothing in the ROM" +
                                    pack_note(text)});
  }
}

// Pictures larger than any background shows, and pictures wider or taller
// than the largest background the game can have: a background is one of its
// pictures, at least 480 wide, and the largest one within the limit is taken
// for it.
void check_sizes(const std::vector<picture_t>& pictures, const std::map<std::string, std::string>& sources,
                 std::vector<warning_t>& warnings) {
  auto shown = [&](const std::string& name) { return source_of(sources, name); };
  auto pixels = [](const picture_t& p) { return uint64_t(p.width) * uint64_t(p.height); };
  auto size = [](int width, int height) { return std::to_string(width) + " x " + std::to_string(height) + " pixels"; };
  const picture_t* background = nullptr;
  for (const picture_t& picture : pictures)
    if (pixels(picture) <= CHECK_PICTURE_PIXELS && (background == nullptr || pixels(picture) > pixels(*background)))
      background = &picture;
  for (const picture_t& picture : pictures) {
    if (pixels(picture) > CHECK_PICTURE_PIXELS) {
      warnings.push_back({picture.name, shown(picture.name) + ": " + size(picture.width, picture.height) +
                                            ", larger than any background shows (at most 4 x 480 x 272 pixels)"});
      continue;
    }
    if (&picture == background) continue;
    const int width = std::max(background->width, 480), height = background->height;
    const bool wide = picture.width > width, tall = picture.height > height;
    if (!wide && !tall) continue;
    warnings.push_back({picture.name, shown(picture.name) + ": " + size(picture.width, picture.height) + ", " +
                                          (wide && tall ? "wider and taller" : wide ? "wider" : "taller") +
                                          " than the largest background it can be shown on (" + size(width, height) +
                                          ", of " + shown(background->name) + ")"});
  }
}

}  // namespace

std::vector<rom_member_t> members_of(qvrom_t& rom) {
  // The container's callback carries no pointer of the caller's.
  static std::vector<rom_member_t>* collecting;
  std::vector<rom_member_t> members;
  collecting = &members;
  rom.iterate(&rom, [](const qvrom_entry_t* entry, qvrom_t*) {
    collecting->push_back({std::string(qvrom_entry_name(*entry)), entry->data, entry->size,
                           qvrom_entry_is_extended_header(*entry)});
    return 1;
  });
  return members;
}

std::string script_text(const rom_member_t& member) {
  return ends_with(member.name, ".bs") ? bsdecode(member.data, member.size)
                                       : std::string(reinterpret_cast<const char*>(member.data), member.size);
}

std::string compile_error(lua_State* L, const rom_member_t& member, const std::string& text) {
  const std::string chunk_name = "=" + script_name(member.name);
  std::string error;
  if (luaL_loadbufferx(L, text.data(), text.size(), chunk_name.c_str(), "t") != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    error = message != nullptr ? message : script_name(member.name) + ": does not compile";
  }
  lua_settop(L, 0);
  return error;
}

findings_t check_game(qvrom_t& rom, const std::vector<rom_member_t>& members,
                      const std::map<std::string, std::string>& sources) {
  findings_t findings;
  qvrom_entry_t entry;
  if (rom.find(&entry, &rom, "main.bs") != QVROM_OK)
    findings.problems.push_back("main.bs: missing; the player starts a game from it");
  std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), lua_close);
  std::vector<scanned_script_t> scripts;
  std::vector<picture_t> pictures;
  std::set<std::string> broken;  // members with a problem of their own, told once
  for (const rom_member_t& member : members) {
    // Named after the member they describe, but holding tar's attributes.
    if (member.extended_header) continue;
    if (ends_with(member.name, ".bs") || ends_with(member.name, ".lua")) {
      const std::string text = script_text(member), script = script_name(member.name);
      if (std::string error = compile_error(lua.get(), member, text); !error.empty()) findings.problems.push_back(error);
      scripts.push_back({script, is_builtin(script) && member.name.find('/') == std::string::npos, scan_script(text)});
    } else if (ends_with(member.name, ".rle")) {
      bool invalid = false;
      bk_image_t* image = bk_image_create(member.data, member.size, &invalid);
      if (image == nullptr) {
        findings.problems.push_back(member.name + (invalid ? ": not a valid run-length image" : ": out of memory reading it"));
        broken.insert(member.name);
      } else {
        pictures.push_back({member.name, image->width, image->height});
      }
      std::free(image);
    } else if (ends_with(member.name, ".snd") && member.size % 2 != 0) {
      findings.problems.push_back(member.name + ": an odd number of bytes; a sound is whole 16-bit samples");
      broken.insert(member.name);
    } else if (member.name == LCD_MEMBER) {
      // What the game says about its hidden images; the player ignores a
      // file it does not understand.
      std::string problem;
      lcd_wish_read(member.data, member.size, problem);
      if (!problem.empty()) findings.problems.push_back(problem + " (the player ignores the file)");
    }
  }

  // The names every script gives, also through the functions of any script
  // that build names from their parameters.
  std::vector<name_function_t> functions;
  std::set<std::string> ignored;
  for (const scanned_script_t& script : scripts) {
    functions.insert(functions.end(), script.scan.functions.begin(), script.scan.functions.end());
    for (const std::string& name : script.scan.ignored) {
      ignored.insert(name);
      if (ends_with(name, ".png")) ignored.insert(name.substr(0, name.size() - 4) + ".rle");
      if (ends_with(name, ".wav")) ignored.insert(name.substr(0, name.size() - 4) + ".snd");
    }
  }
  std::vector<warning_t> warnings;
  std::vector<script_name_t> every_name;
  for (const scanned_script_t& script : scripts) {
    if (script.builtin_name)
      warnings.push_back({script.name, script.name + ": a built-in unit has this name, so the game's own is never loaded"});
    std::vector<script_name_t> names = script.scan.names;
    const std::vector<script_name_t> called = names_through_calls(functions, script.scan.calls);
    names.insert(names.end(), called.begin(), called.end());
    every_name.insert(every_name.end(), names.begin(), names.end());
    check_names(members, script.name, std::move(names), warnings);
  }
  check_sizes(pictures, sources, warnings);
  for (const warning_t& warning : warnings)
    if (ignored.count(warning.about) == 0) findings.warnings.push_back(warning.text);
  // Pictures and sounds that no script names: a misspelt name in a script,
  // or a file left behind. Files named alike but for a number (digit0.png to
  // digit9.png) are told together.
  std::vector<std::pair<std::string, std::vector<std::string>>> unnamed;  // by their names' shape
  for (const rom_member_t& member : members) {
    if (member.extended_header || (!ends_with(member.name, ".rle") && !ends_with(member.name, ".snd"))) continue;
    if (ignored.count(member.name) != 0 || broken.count(member.name) != 0 ||
        std::any_of(every_name.begin(), every_name.end(),
                    [&](const script_name_t& name) { return names_member(name, member.name); }))
      continue;
    const std::string shape = without_numbers(member.name);
    auto group = std::find_if(unnamed.begin(), unnamed.end(), [&](const auto& g) { return g.first == shape; });
    if (group == unnamed.end()) group = unnamed.insert(unnamed.end(), {shape, {}});
    group->second.push_back(member.name);
  }
  auto shown = [&](const std::string& name) { return source_of(sources, name); };
  for (const auto& [shape, names] : unnamed) {
    if (names.size() >= 3) {
      findings.warnings.push_back(shown(names.front()) + " to " + shown(names.back()) + " (" +
                                  std::to_string(names.size()) + " files): no script names them");
      continue;
    }
    for (const std::string& name : names)
      findings.warnings.push_back(shown(name) + ": no script names it (\"" + name + "\", or \"" + stem_of(name) + "\")");
  }

  auto is_header = [](const rom_member_t& member) { return member.extended_header; };
  auto header = std::find_if(members.begin(), members.end(), is_header);
  if (header != members.end()) {
    std::ptrdiff_t headers = std::count_if(header, members.end(), is_header);
    if (headers == 1)
      findings.notes.push_back("note: 1 member is a pax extended header (" + header->name +
                               "); the player never loads it, so it is not checked");
    else
      findings.notes.push_back("note: " + std::to_string(headers) + " members are pax extended headers (the first: " +
                               header->name + "); the player never loads them, so they are not checked");
  }
  return findings;
}
