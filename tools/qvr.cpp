// qvr: the ROM tool for game authors: packs a game folder into a ROM and back,
// converts single scripts, pictures and sounds, and lists, checks and extracts.
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bk_image.h"
#include "files/files.h"
#include "formats/bstream.h"
#include "formats/pack.h"
#include "formats/png_rgba.h"
#include "formats/rle_writer.h"
#include "formats/wav.h"
#include "formats/wav_convert.h"
#include "host/builtin.h"
#include "rom/qvrom.h"
#include "rom/rom_file.h"
#include "tools/new_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_UNREADABLE = 1;
constexpr int EXIT_INVALID = 2;
constexpr int EXIT_NOT_FOUND = 3;
constexpr int EXIT_FAILED = 4;

const char USAGE[] =
    "usage: qvr VERB ARGUMENTS\n"
    "       qvr --help | --version\n"
    "\n"
    "  qvr ls ROM            list the members: size in bytes, a tab, the name\n"
    "  qvr check ROM|DIR/    read the ROM (or the game folder, packed in memory) as the player does\n"
    "                        and check the game: main.bs is there, every script compiles, every\n"
    "                        picture is a valid image; warnings for names in the scripts that the\n"
    "                        ROM does not hold (\"x.rle\", loadunit(\"x\")) and for units named like\n"
    "                        built-in ones (never loaded). \"Ok\" when all is well; otherwise whether\n"
    "                        it opens, then a line per problem or warning. Pax extended headers,\n"
    "                        which tar --format=posix adds and the player never loads, get a note\n"
    "  qvr cat ROM MEMBER    write a member's bytes to standard output\n"
    "\n"
    "  qvr pack DIR OUT.qvr [--plain UNIT]... [--force]\n"
    "                        pack a game folder: NAME.lua becomes the script stream NAME.bs (or\n"
    "                        stays NAME.lua with --plain NAME), NAME.png the run-length image\n"
    "                        NAME.rle, NAME.wav the samples NAME.snd (44100 Hz, 16-bit, mono:\n"
    "                        a WAV file in another PCM or floating-point format is converted,\n"
    "                        with a note); other files go in as they are. Dot-files and the\n"
    "                        folders make/ and menu/ are left out. The same folder always gives\n"
    "                        the same bytes. Every script must compile: a folder with a syntax\n"
    "                        error is refused (exit 2) unless --force packs it anyway.\n"
    "  qvr new DIR           make DIR a small working game named after its last component (the\n"
    "                        guide's Catch: pictures, a sound, keys, a high score, menu pictures)\n"
    "  qvr unpack ROM DIR    the reverse, into a new or empty folder DIR; packing DIR again\n"
    "                        (with the same --plain units) gives the same ROM\n"
    "  qvr bs encode|decode IN OUT     Lua source to script stream and back\n"
    "  qvr rle encode|decode IN OUT    PNG to run-length image and back\n"
    "  qvr snd encode|decode IN OUT    WAV (converted as pack does) to ROM samples and back\n"
    "\n"
    "Exit status: 0 success, 1 unreadable file, unwritable output or bad usage, 2 invalid ROM or\n"
    "input in the wrong format (or, for check, a problem in the game; warnings alone give 0),\n"
    "3 member not found, 4 qvr itself failed (out of memory).\n"
    "No verb leaves a half-written output behind.\n";

// A ROM file opened as the player opens it; closes the handle when done.
struct opened_rom_t {
  rom_image_t image;
  qvrom_t rom{};
  qvrom_load_t load;

  explicit opened_rom_t(const char* path) { load = qvrom_load_file(&rom, path, image); }
  ~opened_rom_t() {
    if (load.result == QVROM_OK) qvrom_destroy(&rom);
  }
  opened_rom_t(const opened_rom_t&) = delete;
  opened_rom_t& operator=(const opened_rom_t&) = delete;
};

// Reports why `path` did not open and returns the exit status; 0 when it did.
int refuse_unless_open(const opened_rom_t& opened, const char* path) {
  if (!opened.load.file_opened) {
    std::fprintf(stderr, "qvr: %s\n", opened.load.problem.c_str());
    return EXIT_UNREADABLE;
  }
  if (opened.load.result != QVROM_OK) {
    std::fprintf(stderr, "qvr: %s: %s: %s\n", path, qvrom_error_message(opened.load.result),
                 opened.load.problem.c_str());
    return EXIT_INVALID;
  }
  return 0;
}

struct rom_member_t {
  std::string name;
  const uint8_t* data;
  size_t size;
  bool extended_header;  // written by tar in the posix format; never a file of the game
};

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

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view as_text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

int print_member(const qvrom_entry_t* entry, qvrom_t*) {
  std::string_view name = qvrom_entry_name(*entry);
  std::printf("%u\t%.*s\n", entry->size, static_cast<int>(name.size()), name.data());
  return 1;
}

int verb_ls(const char* path) {
  opened_rom_t opened(path);
  if (int status = refuse_unless_open(opened, path)) return status;
  opened.rom.iterate(&opened.rom, print_member);
  return 0;
}

// ---- Checking a game.

// What checking a game found: problems keep it from working; warnings are
// probably mistakes; notes are for information only.
struct findings_t {
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
};

// A script's name as its author knows it: NAME.bs was NAME.lua.
std::string script_name(const std::string& member) {
  return ends_with(member, ".bs") ? member.substr(0, member.size() - 3) + ".lua" : member;
}

// A script member's source text: a stream decoded, or the plain text.
std::string script_text(const rom_member_t& member) {
  return ends_with(member.name, ".bs") ? bsdecode(member.data, member.size)
                                       : std::string(as_text(member.data, member.size));
}

// Compiles a script as the player would: "" when it compiles, else the error,
// as "NAME.lua:LINE: what" (the chunk is named after the source).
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

struct literal_t {
  std::string text;
  int line;
  size_t start;  // of its opening quote
};

// The quoted string literals of a Lua source, with their lines; comments and
// long-bracket strings are skipped, escapes are taken as written (a literal
// with an escape is never a member name anyway).
std::vector<literal_t> string_literals(std::string_view source) {
  std::vector<literal_t> literals;
  int line = 1;
  // The end of a long bracket "[==[" at `at`, or npos when there is none.
  auto long_bracket_end = [&](size_t at) -> size_t {
    size_t level = 0, i = at + 1;
    while (i < source.size() && source[i] == '=') ++level, ++i;
    if (i >= source.size() || source[i] != '[') return std::string_view::npos;
    const std::string close = "]" + std::string(level, '=') + "]";
    const size_t end = source.find(close, i);
    return end == std::string_view::npos ? source.size() : end + close.size();
  };
  for (size_t i = 0; i < source.size();) {
    const char c = source[i];
    if (c == '\n') {
      ++line, ++i;
    } else if (c == '-' && source.substr(i, 2) == "--") {
      const size_t end = i + 2 < source.size() && source[i + 2] == '[' ? long_bracket_end(i + 2) : std::string_view::npos;
      const size_t stop = end != std::string_view::npos ? end : std::min(source.find('\n', i), source.size());
      line += static_cast<int>(std::count(source.begin() + static_cast<long>(i), source.begin() + static_cast<long>(stop), '\n'));
      i = stop;
    } else if (c == '[' && long_bracket_end(i) != std::string_view::npos) {
      const size_t stop = long_bracket_end(i);
      line += static_cast<int>(std::count(source.begin() + static_cast<long>(i), source.begin() + static_cast<long>(stop), '\n'));
      i = stop;
    } else if (c == '"' || c == '\'') {
      literal_t literal{"", line, i};
      size_t j = i + 1;
      while (j < source.size() && source[j] != c && source[j] != '\n') {
        if (source[j] == '\\' && j + 1 < source.size()) {
          if (source[j + 1] == '\n') ++line;
          literal.text += source[j];
          ++j;
        }
        literal.text += source[j];
        ++j;
      }
      literals.push_back(literal);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return literals;
}

bool is_builtin(const std::string& name) { return in_word_set(name.c_str(), name.size()) != nullptr; }

// Literal member names and unit names in the scripts that the ROM (with the
// player's built-in files) does not hold: a misspelt name gives nil at run time.
void check_names(const std::vector<rom_member_t>& members, const std::string& script, std::string_view source,
                 findings_t& findings) {
  auto held = [&](const std::string& name) {
    return is_builtin(name) ||
           std::any_of(members.begin(), members.end(), [&](const rom_member_t& m) { return m.name == name; });
  };
  for (const literal_t& literal : string_literals(source)) {
    const std::string& name = literal.text;
    const std::string place = script + ":" + std::to_string(literal.line) + ": ";
    // A unit: system.loadunit("name") or loadunit "name".
    size_t before = literal.start;
    while (before > 0 && (source[before - 1] == ' ' || source[before - 1] == '(' || source[before - 1] == '\t')) --before;
    if (before >= 8 && source.substr(before - 8, 8) == "loadunit") {
      if (!held(name + ".lua") && !held(name + ".bs"))
        findings.warnings.push_back(place + "unit \"" + name + "\" is neither built in nor in the ROM (" + name +
                                    ".lua or " + name + ".bs)");
      continue;
    }
    if (name.find_first_of(" \t\\") != std::string::npos) continue;
    for (const char* extension : {".rle", ".snd", ".bs", ".lua", ".png", ".wav"}) {
      if (!ends_with(name, extension) || name.size() == std::strlen(extension) || held(name)) continue;
      std::string why = place + "\"" + name + "\" is not in the ROM";
      if (ends_with(name, ".png")) why += " (qvr pack makes NAME.rle of NAME.png)";
      if (ends_with(name, ".wav")) why += " (qvr pack makes NAME.snd of NAME.wav)";
      findings.warnings.push_back(why);
    }
  }
}

// The game inside an open ROM, as the player would load it.
findings_t check_game(qvrom_t& rom, const std::vector<rom_member_t>& members) {
  findings_t findings;
  qvrom_entry_t entry;
  if (rom.find(&entry, &rom, "main.bs") != QVROM_OK)
    findings.problems.push_back("main.bs: missing; the player starts a game from it");
  std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), lua_close);
  for (const rom_member_t& member : members) {
    // Named after the member they describe, but holding tar's attributes.
    if (member.extended_header) continue;
    if (ends_with(member.name, ".bs") || ends_with(member.name, ".lua")) {
      const std::string text = script_text(member), script = script_name(member.name);
      if (std::string error = compile_error(lua.get(), member, text); !error.empty()) findings.problems.push_back(error);
      if (is_builtin(script) && member.name.find('/') == std::string::npos)
        findings.warnings.push_back(script + ": a built-in unit has this name, so the game's own is never loaded");
      check_names(members, script, text, findings);
    } else if (ends_with(member.name, ".rle")) {
      bool invalid = false;
      bk_image_t* image = bk_image_create(member.data, member.size, &invalid);
      if (image == nullptr)
        findings.problems.push_back(member.name + (invalid ? ": not a valid run-length image" : ": out of memory reading it"));
      std::free(image);
    } else if (ends_with(member.name, ".snd") && member.size % 2 != 0) {
      findings.problems.push_back(member.name + ": an odd number of bytes; a sound is whole 16-bit samples");
    }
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

// "Ok" when nothing is wrong; otherwise how the container opened, then each
// problem and warning. Notes come last either way.
int report_findings(const std::string& opened, const findings_t& findings) {
  if (findings.problems.empty() && findings.warnings.empty()) {
    std::printf("Ok\n");
  } else {
    auto count = [](size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    std::string summary = opened;
    if (!findings.problems.empty()) summary += ", but the game has " + count(findings.problems.size(), "problem");
    if (!findings.warnings.empty())
      summary += (findings.problems.empty() ? ", with " : " and ") + count(findings.warnings.size(), "warning");
    std::printf("%s:\n", summary.c_str());
    for (const std::string& problem : findings.problems) std::printf("%s\n", problem.c_str());
    for (const std::string& warning : findings.warnings) std::printf("warning: %s\n", warning.c_str());
  }
  for (const std::string& note : findings.notes) std::printf("%s\n", note.c_str());
  return findings.problems.empty() ? 0 : EXIT_INVALID;
}

// The archive of a game folder, opened as the player opens a ROM.
struct packed_folder_t {
  std::vector<uint8_t> tar;
  qvrom_t rom{};
  bool open = false;
  ~packed_folder_t() {
    if (open) qvrom_destroy(&rom);
  }
};

// Packs `folder` in memory; false, with the reasons printed, when it does not pack.
bool pack_in_memory(const fs::path& folder, const pack_options_t& options, packed_folder_t& packed) {
  std::vector<std::string> problems;
  if (!pack_folder_tar(folder, options, packed.tar, problems)) {
    std::printf("The folder does not pack:\n");
    for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
    return false;
  }
  const int result = qvrom_init(&packed.rom, packed.tar.data(), packed.tar.size(), 0);
  if (result != QVROM_OK) {
    std::printf("The folder packs into an archive the player cannot open: %s\n", qvrom_error_message(result));
    return false;
  }
  packed.open = true;
  return true;
}

int verb_check(const char* path) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    packed_folder_t packed;
    pack_options_t options;
    options.read_sound = wav_convert;
    if (!pack_in_memory(path, options, packed)) return EXIT_INVALID;
    return report_findings("The folder packs into a ROM that opens", check_game(packed.rom, members_of(packed.rom)));
  }
  opened_rom_t opened(path);
  if (!opened.load.file_opened) return refuse_unless_open(opened, path);
  if (opened.load.result != QVROM_OK) {
    std::printf("%s\n", qvrom_error_message(opened.load.result));
    if (!opened.load.problem.empty()) std::printf("%s\n", opened.load.problem.c_str());
    return EXIT_INVALID;
  }
  findings_t findings = check_game(opened.rom, members_of(opened.rom));
  if (!opened.load.problem.empty())
    findings.warnings.insert(findings.warnings.begin(), opened.load.problem + "; the " +
                                                            std::to_string(opened.load.size) +
                                                            " bytes read before it open as a ROM");
  return report_findings("The ROM opens", findings);
}

int verb_cat(const char* path, const char* member) {
  opened_rom_t opened(path);
  if (int status = refuse_unless_open(opened, path)) return status;
  qvrom_entry_t entry;
  int result = opened.rom.find(&entry, &opened.rom, member);
  if (result != QVROM_OK) {
    std::fprintf(stderr, "%s\n", qvrom_error_message(result));
    return EXIT_NOT_FOUND;
  }
  if (std::fwrite(entry.data, 1, entry.size, stdout) != entry.size || std::fflush(stdout) != 0) {
    std::perror("qvr: writing standard output");
    return EXIT_UNREADABLE;
  }
  return 0;
}

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "qvr: %s\n", message.c_str());
  return status;
}

// Something done that the author may not expect; said where problems are, but no failure.
void note(const std::string& message) { fail(0, message); }

int verb_pack(const std::vector<std::string_view>& args) {
  pack_options_t options;
  options.read_sound = wav_convert;
  bool force = false;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--force") {
      force = true;
      continue;
    }
    if (args[i] != "--plain" || i + 1 == args.size()) return -1;
    options.plain_units.emplace_back(args[++i]);
  }
  fs::path folder(args[1]);
  std::error_code error;
  if (!fs::is_directory(folder, error))
    return fail(EXIT_UNREADABLE, "cannot read " + folder.string() + ": " +
                                     (fs::exists(folder, error) ? "not a folder" : "no such folder"));
  std::vector<uint8_t> tar;
  std::vector<std::string> problems, notes;
  if (!pack_folder_tar(folder, options, tar, problems, &notes)) {
    for (const std::string& line : problems) fail(0, line);
    return EXIT_INVALID;
  }
  // Every script must compile: a broken game is refused unless forced.
  {
    // The container works on its own copy: the archive is written as it is.
    qvrom_t rom{};
    if (qvrom_init(&rom, tar.data(), tar.size(), QVROM_COPY_DATA) == QVROM_OK) {
      std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), lua_close);
      for (const rom_member_t& member : members_of(rom)) {
        if (!ends_with(member.name, ".bs") && !ends_with(member.name, ".lua")) continue;
        if (std::string error = compile_error(lua.get(), member, script_text(member)); !error.empty())
          problems.push_back(error);
      }
      qvrom_destroy(&rom);
    }
  }
  if (!problems.empty()) {
    for (const std::string& line : problems) fail(0, (force ? "warning: " : "") + line);
    if (!force) return fail(EXIT_INVALID, "not packed: a script does not compile (--force packs it anyway)");
  }
  std::vector<uint8_t> rom_bytes;
  std::string problem;
  if (!pack_bzip2(tar, rom_bytes, problem)) return fail(EXIT_INVALID, problem);
  if (!pack_write_file(fs::path(args[2]), rom_bytes, problem)) return fail(EXIT_UNREADABLE, problem);
  // What went into the ROM other than as its author wrote it: converted sounds.
  for (const std::string& line : notes) note(line);
  return 0;
}

// What a member becomes when unpacked: its file name and bytes.
bool unpack_member(const rom_member_t& member, std::string& file_name, std::vector<uint8_t>& bytes,
                   std::string& problem) {
  std::string_view name = member.name;
  if (ends_with(name, ".bs")) {
    file_name = std::string(name.substr(0, name.size() - 3)) + ".lua";
    std::string text = bsdecode(member.data, member.size);
    bytes.assign(text.begin(), text.end());
  } else if (ends_with(name, ".rle")) {
    file_name = std::string(name.substr(0, name.size() - 4)) + ".png";
    std::optional<rle_picture_t> picture = rle_decode(member.data, member.size);
    if (!picture) {
      problem = "not a valid run-length image";
      return false;
    }
    bytes = png_encode_rgba(*picture);
  } else if (ends_with(name, ".snd")) {
    file_name = std::string(name.substr(0, name.size() - 4)) + ".wav";
    return snd_to_wav({member.data, member.size}, bytes, problem);
  } else {
    file_name = member.name;
    bytes.assign(member.data, member.data + member.size);
  }
  return true;
}

// A member name that stays inside the folder it is unpacked into.
bool safe_member_name(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string_view part(name.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

int verb_unpack(const char* path, const char* target) {
  opened_rom_t opened(path);
  if (int status = refuse_unless_open(opened, path)) return status;
  // Made whole or not at all: a failure leaves no file of it behind.
  folder_writer_t folder;
  if (!folder_begin(folder, target)) return fail(EXIT_UNREADABLE, folder.problem);

  // Everything is converted before anything is written.
  std::map<std::string, std::vector<uint8_t>> files;
  for (const rom_member_t& member : members_of(opened.rom)) {
    if (ends_with(member.name, "/") && member.size == 0) continue;  // a folder entry
    if (!safe_member_name(member.name))
      return fail(EXIT_INVALID, std::string(path) + ": member " + member.name + " would be written outside " + target);
    std::string file_name, problem;
    std::vector<uint8_t> bytes;
    if (!unpack_member(member, file_name, bytes, problem))
      return fail(EXIT_INVALID, std::string(path) + ": " + member.name + ": " + problem);
    if (!files.emplace(file_name, std::move(bytes)).second)
      return fail(EXIT_INVALID, std::string(path) + ": two members would both be unpacked as " + file_name);
  }
  for (const auto& [file_name, bytes] : files)
    if (!folder_write(folder, file_name, bytes)) break;
  if (!folder_finish(folder)) return fail(EXIT_UNREADABLE, folder.problem);
  return 0;
}

// One file converted to another: `convert` gets the input's bytes.
template <typename convert_t>
int convert_file(const char* input, const char* output, convert_t convert, uint64_t limit = QVROM_IMAGE_LIMIT) {
  std::vector<uint8_t> in, out;
  std::string problem;
  if (!pack_read_file(input, in, problem, limit)) return fail(EXIT_UNREADABLE, problem);
  if (!convert(in, out, problem)) return fail(EXIT_INVALID, std::string(input) + ": " + problem);
  if (!pack_write_file(output, out, problem)) return fail(EXIT_UNREADABLE, problem);
  return 0;
}

using bytes_t = std::vector<uint8_t>;

int verb_convert(std::string_view kind, std::string_view direction, const char* input, const char* output) {
  bool encode = direction == "encode";
  if (!encode && direction != "decode") return -1;
  if (kind == "bs" && encode)
    return convert_file(input, output, [](const bytes_t& in, bytes_t& out, std::string& problem) {
      pack_member_t member;
      if (!pack_convert("script.lua", in, false, member, problem)) return false;
      out = std::move(member.data);
      return true;
    });
  if (kind == "bs")
    return convert_file(input, output, [](const bytes_t& in, bytes_t& out, std::string&) {
      std::string text = bsdecode(in.data(), in.size());
      out.assign(text.begin(), text.end());
      return true;
    });
  if (kind == "rle" && encode)
    return convert_file(input, output, [](const bytes_t& in, bytes_t& out, std::string& problem) {
      pack_member_t member;
      if (!pack_convert("picture.png", in, false, member, problem)) return false;
      out = std::move(member.data);
      return true;
    });
  if (kind == "rle")
    return convert_file(input, output, [](const bytes_t& in, bytes_t& out, std::string& problem) {
      std::optional<rle_picture_t> picture = rle_decode(in.data(), in.size());
      if (!picture) {
        problem = "not a valid run-length image";
        return false;
      }
      out = png_encode_rgba(*picture);
      return true;
    });
  if (kind == "snd" && encode) {
    std::string converted;
    int status = convert_file(
        input, output,
        [&converted](const bytes_t& in, bytes_t& out, std::string& problem) {
          return wav_convert(in, out, converted, problem);
        },
        PACK_SOUND_FILE_LIMIT);
    if (status == 0 && !converted.empty()) note(std::string(input) + ": " + converted);
    return status;
  }
  if (kind == "snd")
    return convert_file(input, output, [](const bytes_t& in, bytes_t& out, std::string& problem) {
      return snd_to_wav(in, out, problem);
    });
  return -1;
}

int usage(FILE* out, int status) {
  std::fputs(USAGE, out);
  return status;
}


int run(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage(stderr, EXIT_USAGE);
  std::string_view verb = args[0];
  if (verb == "--help" || verb == "-h" || verb == "help") return usage(stdout, 0);
  if (verb == "--version") {
    std::puts("qvr (qvplay) " QVPLAY_VERSION);
    return 0;
  }
  int status = -1;
  if (verb == "ls" && args.size() == 2) status = verb_ls(argv[2]);
  if (verb == "check" && args.size() == 2) status = verb_check(argv[2]);
  if (verb == "cat" && args.size() == 3) status = verb_cat(argv[2], argv[3]);
  if (verb == "pack" && args.size() >= 3) status = verb_pack(args);
  if (verb == "unpack" && args.size() == 3) status = verb_unpack(argv[2], argv[3]);
  if (verb == "new" && args.size() == 2) {
    std::string problem;
    status = new_game(argv[2], problem) ? 0 : fail(EXIT_UNREADABLE, problem);
  }
  if ((verb == "bs" || verb == "rle" || verb == "snd") && args.size() == 4)
    status = verb_convert(verb, args[1], argv[3], argv[4]);
  if (status >= 0) return status;
  std::fprintf(stderr, "qvr: unknown verb or wrong arguments: %s\n", std::string(verb).c_str());
  return usage(stderr, EXIT_USAGE);
}

}  // namespace

// Whatever fails below ends with a message, never an abort; outputs are
// written whole or not at all, so nothing is left half-written.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qvr: out of memory\n");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qvr: %s\n", failure.what());
  }
  return EXIT_FAILED;
}
