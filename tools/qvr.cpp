// qvr: the ROM tool for game authors: packs a game folder into a ROM and back,
// converts single scripts, pictures and sounds, and lists, checks and extracts.
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "files/home.h"
#include "formats/bstream.h"
#include "formats/pack.h"
#include "formats/png_rgba.h"
#include "formats/rle_writer.h"
#include "formats/wav.h"
#include "formats/wav_convert.h"
#include "rom/qvrom.h"
#include "rom/rom_file.h"
#include "tools/game_check.h"
#include "tools/game_shot.h"
#include "tools/menu_pictures.h"
#include "tools/new_game.h"

namespace fs = std::filesystem;

namespace {

// Bad usage and an unreadable file share status 1, as the usage text says, so the status alone
// does not tell them apart.
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_UNREADABLE = 1;
constexpr int EXIT_INVALID = 2;
constexpr int EXIT_NOT_FOUND = 3;
constexpr int EXIT_FAILED = 4;

// Printed on standard output for --help, and on standard error with status 1 when the verb or its
// arguments are wrong.
const char USAGE[] =
    "usage: qvr VERB ARGUMENTS\n"
    "       qvr --help | --version\n"
    "\n"
    "  qvr ls ROM            list the members: size in bytes, a tab, the name\n"
    "  qvr check ROM|DIR/    read the ROM (or the game folder, packed in memory) as the player does\n"
    "                        and check the game: main.bs is there, every script compiles, every\n"
    "                        picture is a valid image. \"Ok\" when all is well; otherwise whether it\n"
    "                        opens, then a line per problem or warning. Warnings: a name in the\n"
    "                        scripts that the ROM does not hold (\"x.rle\", \"x\" .. \".rle\", a\n"
    "                        literal given to a function that adds \".rle\", loadunit(\"x\")); a\n"
    "                        picture or sound that no script names (as \"x.rle\" or \"x\"); a\n"
    "                        picture larger than any background shows (4 x 480 x 272 pixels) or\n"
    "                        wider or taller than the largest picture within that, the largest\n"
    "                        background the game can have; a unit named like a built-in one. A\n"
    "                        comment \"-- qvr: ignore NAME...\" in any script silences the warnings\n"
    "                        about NAME (x.rle or x.png). Pax extended headers, which\n"
    "                        tar --format=posix adds and the player never loads, get a note\n"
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
    "  qvr new DIR [--title TITLE]\n"
    "                        make DIR a small working game (the guide's Catch: pictures, a sound,\n"
    "                        keys, a high score) called TITLE, by default DIR's last component,\n"
    "                        with its menu pictures menu/TITLE.jpg and menu/TITLE_mini.png for\n"
    "                        the ROM TITLE.qvr\n"
    "  qvr pictures SHOT.png|GAME.qvr NAME DIR [--label TEXT] [--colour RRGGBB]\n"
    "                        draw the menu pictures of the ROM NAME.qvr (\".qvr\" may be left out)\n"
    "                        into DIR: NAME.jpg (480 x 212, the handheld with the game on its\n"
    "                        screen and its label under it) and NAME_mini.png (128 x 96, the\n"
    "                        screen), from a screenshot or from the game's screen after 5\n"
    "                        seconds. The label is NAME up to its first \"(\" in capitals unless\n"
    "                        --label gives it; the handheld is c8402f unless --colour says\n"
    "  qvr install GAME.qvr [ROOT] [--force]\n"
    "                        put the game where the player's menu lists it: ROOT/roms/GAME.qvr,\n"
    "                        with its pictures ROOT/img/GAME.jpg and GAME_mini.png, taken from\n"
    "                        beside the ROM when they are there, else drawn as qvr pictures\n"
    "                        does from the game's screen. ROOT is by default the user's data\n"
    "                        folder ($XDG_DATA_HOME/qvplay, else ~/.local/share/qvplay), made\n"
    "                        as the player makes it. A game with problems is refused, and so is\n"
    "                        another ROM already of that name unless --force. Says where it went\n"
    "  qvr unpack ROM DIR    the reverse, into a new or empty folder DIR; packing DIR again\n"
    "                        (with the same --plain units) gives the same ROM\n"
    "  qvr bs encode|decode IN OUT     Lua source to script stream and back\n"
    "  qvr rle encode|decode IN OUT    PNG to run-length image and back\n"
    "  qvr snd encode|decode IN OUT    WAV (converted as pack does) to ROM samples and back\n"
    "\n"
    "Exit status: 0 success, 1 unreadable file, unwritable output (or, for install, another game\n"
    "of that name) or bad usage, 2 invalid ROM or input in the wrong format (or, for check, a\n"
    "problem in the game; warnings alone give 0), 3 member not found, 4 qvr itself failed (out\n"
    "of memory).\n"
    "No verb leaves a half-written output behind.\n";

// A ROM file opened as the player opens it; closes the handle when done.
struct opened_rom_t {
  // Filled by qvrom_load_file together with `rom` in the constructor.
  rom_image_t image;
  qvrom_t rom{};
  qvrom_load_t load;

  // The load happens in the constructor. Callers must check `load` (through refuse_unless_open or
  // by hand) before touching `rom`.
  explicit opened_rom_t(const char* path) { load = qvrom_load_file(&rom, path, image); }
  // Only a load that succeeded leaves a container to destroy, so every other result skips
  // qvrom_destroy.
  ~opened_rom_t() {
    if (load.result == QVROM_OK) qvrom_destroy(&rom);
  }
  // Copying is deleted so that two objects never destroy the same container.
  opened_rom_t(const opened_rom_t&) = delete;
  opened_rom_t& operator=(const opened_rom_t&) = delete;
};

// Reports why `path` did not open and returns the exit status; 0 when it did.
int refuse_unless_open(const opened_rom_t& opened, const char* path) {
  // There are two levels of failure. A file that did not open gives status 1, and its problem is
  // printed alone. A file that opened but is no valid ROM gives status 2, printed with the path
  // and the error's message. Returning 0 lets callers write `if (int status = ...) return
  // status;`.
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

// An empty suffix always matches. A text shorter than the suffix never does.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Prints one `ls` line, for example "1234\tmain.bs". The name is a view, so it is printed with its
// length through %.* rather than read up to a NUL.
int print_member(const qvrom_entry_t* entry, qvrom_t*) {
  std::string_view name = qvrom_entry_name(*entry);
  std::printf("%u\t%.*s\n", entry->size, static_cast<int>(name.size()), name.data());
  return 1;
}

int verb_ls(const char* path) {
  opened_rom_t opened(path);
  if (int status = refuse_unless_open(opened, path)) return status;
  // The container's own iterate, reached through its function pointer, is given the container
  // itself and print_member for each member.
  opened.rom.iterate(&opened.rom, print_member);
  return 0;
}

// ---- Checking a game.

// "Ok" when nothing is wrong; otherwise how the container opened, then each
// problem and warning. Notes come last either way.
int report_findings(const std::string& opened, const findings_t& findings) {
  // For example, 2 problems and 1 warning give "The ROM opens, but the game has 2 problems and 1
  // warning:", and no problems with 3 warnings give "The ROM opens, with 3 warnings:". The exit
  // status depends on problems alone.
  if (findings.problems.empty() && findings.warnings.empty()) {
    std::printf("Ok\n");
  } else {
    // count(1, "problem") gives "1 problem" and count(3, "warning") gives "3 warnings".
    auto count = [](size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    std::string summary = opened;
    if (!findings.problems.empty()) summary += ", but the game has " + count(findings.problems.size(), "problem");
    if (!findings.warnings.empty())
      summary += (findings.problems.empty() ? ", with " : " and ") + count(findings.warnings.size(), "warning");
    std::printf("%s:\n", summary.c_str());
    for (const std::string& problem : findings.problems) std::printf("%s\n", problem.c_str());
    for (const std::string& warning : findings.warnings) std::printf("warning: %s\n", warning.c_str());
  }
  // Notes are printed even after "Ok", since they are neither problems nor warnings.
  for (const std::string& note : findings.notes) std::printf("%s\n", note.c_str());
  return findings.problems.empty() ? 0 : EXIT_INVALID;
}

// The archive of a game folder, opened as the player opens a ROM.
struct packed_folder_t {
  // The archive bytes the container is opened on. They live in the same object as `rom`, because
  // qvrom_init is called here without QVROM_COPY_DATA.
  std::vector<uint8_t> tar;
  qvrom_t rom{};
  // Set only after qvrom_init succeeds, so the destructor destroys only a container that opened.
  bool open = false;
  ~packed_folder_t() {
    if (open) qvrom_destroy(&rom);
  }
};

// Packs `folder` in memory; false, with the reasons printed, when it does not pack.
bool pack_in_memory(const fs::path& folder, const pack_options_t& options, packed_folder_t& packed) {
  std::vector<std::string> problems;
  // No notes pointer is passed: the notes on converted sounds do not appear in a check.
  if (!pack_folder_tar(folder, options, packed.tar, problems)) {
    std::printf("The folder does not pack:\n");
    for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
    return false;
  }
  // Flags 0: unlike verb_pack, no copy of the archive is asked for.
  const int result = qvrom_init(&packed.rom, packed.tar.data(), packed.tar.size(), 0);
  if (result != QVROM_OK) {
    std::printf("The folder packs into an archive the player cannot open: %s\n", qvrom_error_message(result));
    return false;
  }
  packed.open = true;
  return true;
}

// The pictures and sounds of a game folder by their members' names, so that
// warnings name the files the author made: door.rle is door.png.
std::map<std::string, std::string> converted_sources(const fs::path& folder) {
  // A folder that cannot be listed gives an empty map, and the warnings then name the members
  // themselves.
  std::map<std::string, std::string> sources;
  std::vector<std::string> names;
  std::string problem;
  if (!pack_source_files(folder, names, problem)) return sources;
  for (const std::string& name : names) {
    // Drops the last four characters, the length of ".png" and ".wav": "art/door.png" gives
    // "art/door", filed under "art/door.rle". A name shorter than four matches neither suffix, so
    // its empty stem is never used.
    const std::string stem = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
    if (ends_with(name, ".png")) sources[stem + ".rle"] = name;
    if (ends_with(name, ".wav")) sources[stem + ".snd"] = name;
  }
  return sources;
}

// A folder is packed in memory, with WAV files converted as `qvr pack` converts them, and then
// checked. Any other path is opened as a ROM file.
int verb_check(const char* path) {
  std::error_code error;
  // The error_code overload makes an unreadable path count as not a folder instead of throwing.
  // Such a path then goes on to be opened as a ROM.
  if (fs::is_directory(path, error)) {
    packed_folder_t packed;
    pack_options_t options;
    options.read_sound = wav_convert;
    if (!pack_in_memory(path, options, packed)) return EXIT_INVALID;
    return report_findings("The folder packs into a ROM that opens",
                           check_game(packed.rom, members_of(packed.rom), converted_sources(path)));
  }
  opened_rom_t opened(path);
  // Only a file that did not open is reported on standard error. A ROM that opened but is invalid
  // is reported on standard output as part of the check, with status 2.
  if (!opened.load.file_opened) return refuse_unless_open(opened, path);
  if (opened.load.result != QVROM_OK) {
    std::printf("%s\n", qvrom_error_message(opened.load.result));
    if (!opened.load.problem.empty()) std::printf("%s\n", opened.load.problem.c_str());
    return EXIT_INVALID;
  }
  findings_t findings = check_game(opened.rom, members_of(opened.rom));
  // A load that succeeds while still reporting a problem becomes the first warning, together with
  // load.size, the count of bytes read before it.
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
  // Any failure of find, not only a missing member, exits with status 3.
  int result = opened.rom.find(&entry, &opened.rom, member);
  if (result != QVROM_OK) {
    std::fprintf(stderr, "%s\n", qvrom_error_message(result));
    return EXIT_NOT_FOUND;
  }
  // The flush makes a failed write, for example to a full disk, show here. Otherwise it could be
  // lost at exit after status 0 was already chosen.
  if (std::fwrite(entry.data, 1, entry.size, stdout) != entry.size || std::fflush(stdout) != 0) {
    std::perror("qvr: writing standard output");
    return EXIT_UNREADABLE;
  }
  return 0;
}

// Prints "qvr: MESSAGE" on standard error and returns `status`, so a verb can end with `return
// fail(...)`. Status 0 is used for lines that do not end the verb.
int fail(int status, const std::string& message) {
  std::fprintf(stderr, "qvr: %s\n", message.c_str());
  return status;
}

// Something done that the author may not expect; said where problems are, but no failure.
void note(const std::string& message) { fail(0, message); }

// args[0] is "pack", args[1] the folder and args[2] the output; options start at index 3, in any
// order, and --plain may repeat. An unknown option, or --plain as the last argument, returns -1,
// which run turns into the usage text.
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
  // exists() is asked only to choose the message: "not a folder" or "no such folder".
  if (!fs::is_directory(folder, error))
    return fail(EXIT_UNREADABLE, "cannot read " + folder.string() + ": " +
                                     (fs::exists(folder, error) ? "not a folder" : "no such folder"));
  std::vector<uint8_t> tar;
  std::vector<std::string> problems, notes;
  // Problems in converting sources end the verb with status 2 before any script is compiled.
  if (!pack_folder_tar(folder, options, tar, problems, &notes)) {
    for (const std::string& line : problems) fail(0, line);
    return EXIT_INVALID;
  }
  // Every script must compile: a broken game is refused unless forced.
  {
    // The container works on its own copy: the archive is written as it is.
    qvrom_t rom{};
    // The compile check runs only when the archive opens as a container. QVROM_COPY_DATA keeps the
    // container off `tar`, which is compressed afterwards.
    if (qvrom_init(&rom, tar.data(), tar.size(), QVROM_COPY_DATA) == QVROM_OK) {
      // One Lua state serves every script and is closed by the unique_ptr, even when an exception
      // leaves the block.
      std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), lua_close);
      for (const rom_member_t& member : members_of(rom)) {
        // Both script streams (.bs) and scripts kept as plain source (.lua) are compiled.
        if (!ends_with(member.name, ".bs") && !ends_with(member.name, ".lua")) continue;
        // A non-empty string is a compile error.
        if (std::string error = compile_error(lua.get(), member, script_text(member)); !error.empty())
          problems.push_back(error);
      }
      qvrom_destroy(&rom);
    }
  }
  if (!problems.empty()) {
    // By this point `problems` holds only compile errors, since conversion problems returned
    // earlier. With --force they are printed as warnings and the ROM is still written.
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
  // The reverse of pack_convert. .bs becomes Lua text in NAME.lua, .rle an RGBA PNG and .snd a WAV
  // file; every other member, a plain-source .lua included, keeps its name and bytes. That is why
  // packing again with the same --plain units gives the same members.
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
  // Refuses absolute names and any component that is empty, "." or "..". So "a/../b", "a//b",
  // "./a" and "a/" all fail, while "art/door.png" passes.
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  // The `<=` checks one more, empty, component after a trailing "/", so "a/" is refused. After the
  // last component, `start` becomes size + 1 and the loop ends.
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
    // A folder entry carries no bytes to write, so it is skipped rather than made into a file.
    if (ends_with(member.name, "/") && member.size == 0) continue;  // a folder entry
    if (!safe_member_name(member.name))
      return fail(EXIT_INVALID, std::string(path) + ": member " + member.name + " would be written outside " + target);
    std::string file_name, problem;
    std::vector<uint8_t> bytes;
    if (!unpack_member(member, file_name, bytes, problem))
      return fail(EXIT_INVALID, std::string(path) + ": " + member.name + ": " + problem);
    // Two members that map to one file are refused, for example the stream "x.bs" and the plain
    // "x.lua", which would both become x.lua.
    if (!files.emplace(file_name, std::move(bytes)).second)
      return fail(EXIT_INVALID, std::string(path) + ": two members would both be unpacked as " + file_name);
  }
  // The map writes files in name order. The loop stops at the first failed write, and the status
  // then comes from folder_finish.
  for (const auto& [file_name, bytes] : files)
    if (!folder_write(folder, file_name, bytes)) break;
  if (!folder_finish(folder)) return fail(EXIT_UNREADABLE, folder.problem);
  return 0;
}

// One file converted to another: `convert` gets the input's bytes.
template <typename convert_t>
int convert_file(const char* input, const char* output, convert_t convert, uint64_t limit = QVROM_IMAGE_LIMIT) {
  // `limit` goes to pack_read_file: the image limit by default, and PACK_SOUND_FILE_LIMIT for WAV
  // input. A read or write failure gives status 1; a conversion failure gives status 2 with the
  // input's path before the problem.
  std::vector<uint8_t> in, out;
  std::string problem;
  if (!pack_read_file(input, in, problem, limit)) return fail(EXIT_UNREADABLE, problem);
  if (!convert(in, out, problem)) return fail(EXIT_INVALID, std::string(input) + ": " + problem);
  if (!pack_write_file(output, out, problem)) return fail(EXIT_UNREADABLE, problem);
  return 0;
}

using bytes_t = std::vector<uint8_t>;

int verb_convert(std::string_view kind, std::string_view direction, const char* input, const char* output) {
  // The direction must be exactly "encode" or "decode". Anything else returns -1 and so the usage
  // text.
  bool encode = direction == "encode";
  if (!encode && direction != "decode") return -1;
  if (kind == "bs" && encode)
    return convert_file(input, output, [](const bytes_t& in, bytes_t& out, std::string& problem) {
      pack_member_t member;
      // The made-up source name only picks the conversion by its extension. plain is false, so the
      // script becomes a stream. `problem` carries no file name, which convert_file adds.
      if (!pack_convert("script.lua", in, false, member, problem)) return false;
      out = std::move(member.data);
      return true;
    });
  if (kind == "bs")
    return convert_file(input, output, [](const bytes_t& in, bytes_t& out, std::string&) {
      // This conversion never fails here: whatever bytes it gets, bsdecode's text is written out.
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
    // Filled by wav_convert with what it changed, and captured by reference so that a note can
    // follow a successful write.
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
  // A kind other than bs, rle or snd returns -1, which gives the usage text.
  return -1;
}

// ---- The author's kit: a new game, its menu pictures, and installing it.

int verb_new(const std::vector<std::string_view>& args) {
  // After "new" and DIR only --title TITLE pairs are accepted, and with several the last wins. The
  // title is left empty when none is given.
  std::string title;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] != "--title" || i + 1 == args.size()) return -1;
    title = std::string(args[++i]);
    if (title.empty()) return fail(EXIT_USAGE, "--title needs a name");
  }
  std::string problem;
  return new_game(std::string(args[1]), title, problem) ? 0 : fail(EXIT_UNREADABLE, problem);
}

// A ROM file's name: NAME.qvr (".qvr" in any case).
bool is_rom_name(std::string_view path) {
  // The path counts as a ROM name when menu_title_of gives a title that is not empty and differs
  // from the whole file name.
  const std::string name = fs::path(path).filename().string(), title = menu_title_of(name);
  return !title.empty() && title != name;
}

// The screen a game's menu pictures are drawn from: a PNG screenshot, or the
// screen of the game in a ROM (GAME_SHOT_TICK into it).
bool read_shot(const std::string& path, rle_picture_t& shot, std::string& problem, int& status) {
  // `status` follows the steps: 1 while the file is still being opened or read, and 2 once it was
  // read but holds no usable screen.
  status = EXIT_UNREADABLE;
  if (is_rom_name(path)) {
    opened_rom_t opened(path.c_str());
    if (!opened.load.file_opened || opened.load.result != QVROM_OK) {
      // When the file did not open, the loader's problem is used as it stands; otherwise the path
      // is put before the error's message.
      problem = opened.load.file_opened ? path + ": " + qvrom_error_message(opened.load.result) : opened.load.problem;
      status = opened.load.file_opened ? EXIT_INVALID : EXIT_UNREADABLE;
      return false;
    }
    status = EXIT_INVALID;
    if (game_shot(opened.rom, fs::path(path).filename().string(), shot, problem)) return true;
    problem = path + ": " + problem;
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!pack_read_file(path, bytes, problem)) return false;
  status = EXIT_INVALID;
  if (png_decode_rgba(bytes, shot, problem)) return true;
  problem = path + ": " + problem;
  return false;
}

// After "pictures", SHOT, NAME and DIR come options from index 4, each with a value. An option
// given last without its value, or any unknown word, returns -1.
int verb_pictures(const std::vector<std::string_view>& args) {
  std::string label;
  bool labelled = false;
  std::array<uint8_t, 3> colour = MENU_DEFAULT_COLOUR;
  for (size_t i = 4; i < args.size(); ++i) {
    if (i + 1 == args.size()) return -1;
    if (args[i] == "--label") {
      label = menu_label_of(args[++i], false);
      labelled = true;
    } else if (args[i] == "--colour") {
      if (!menu_parse_colour(args[++i], colour))
        return fail(EXIT_USAGE, "--colour takes six hexadecimal digits, RRGGBB (c8402f), not " + std::string(args[i]));
    } else {
      return -1;
    }
  }
  const std::string title = menu_title_of(args[2]);
  // An empty name, ".", or ".." is refused with status 1, before any screen is read.
  if (title.empty() || title == "." || title == "..") return fail(EXIT_USAGE, "the game's name is empty");
  if (!labelled) label = menu_label_of(title, true);
  rle_picture_t shot;
  std::string problem;
  int status = 0;
  if (!read_shot(std::string(args[1]), shot, problem, status)) return fail(status, problem);
  const menu_pictures_t pictures = menu_pictures_draw(shot, label, colour);
  const fs::path folder(args[3]);
  std::error_code error;
  // create_directories reports no error for a folder that already exists.
  fs::create_directories(folder, error);
  if (error) return fail(EXIT_UNREADABLE, "cannot make " + folder.string() + ": " + error.message());
  // Because of the short-circuit, the small PNG is written only after the large JPEG was written
  // successfully.
  if (!file_write_whole((folder / (title + ".jpg")).string(), pictures.large_jpeg, problem) ||
      !file_write_whole((folder / (title + "_mini.png")).string(), pictures.small_png, problem))
    return fail(EXIT_UNREADABLE, problem);
  return 0;
}

// A menu picture found beside a ROM: its bytes, when they are a picture of the kind.
bool read_picture_beside(const fs::path& path, bool jpeg, std::vector<uint8_t>& bytes, std::string& problem) {
  // A JPEG is recognised only by its first three bytes, FF D8 FF. A PNG is recognised by
  // png_read_size, whose detailed reason `why` gives way to the shorter message.
  if (!pack_read_file(path, bytes, problem)) return false;
  uint32_t width = 0, height = 0;
  std::string why;
  const bool right = jpeg ? bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF
                          : png_read_size(bytes, width, height, why);
  if (!right) problem = path.string() + ": not a " + (jpeg ? "JPEG" : "PNG") + " picture";
  return right;
}

// --force may come anywhere; the first other argument is the ROM and the second the root. A third
// returns -1.
int verb_install(const std::vector<std::string_view>& args) {
  bool force = false;
  std::string rom_path, root;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--force") force = true;
    else if (rom_path.empty()) rom_path = args[i];
    else if (root.empty()) root = args[i];
    else return -1;
  }
  if (rom_path.empty()) return -1;
  const std::string name = fs::path(rom_path).filename().string();
  // The menu lists only files named NAME.qvr, so other names are refused with status 1 before the
  // file is even opened.
  if (!is_rom_name(rom_path)) return fail(EXIT_USAGE, rom_path + ": the menu lists ROM files named NAME.qvr");
  // A game with problems is not installed.
  opened_rom_t opened(rom_path.c_str());
  if (int status = refuse_unless_open(opened, rom_path.c_str())) return status;
  // Problems refuse the game, but warnings alone do not.
  const findings_t findings = check_game(opened.rom, members_of(opened.rom));
  if (!findings.problems.empty()) {
    for (const std::string& problem : findings.problems) fail(0, rom_path + ": " + problem);
    return fail(EXIT_INVALID, "not installed: the game has problems (qvr check tells them)");
  }
  std::vector<uint8_t> rom_bytes;
  std::string problem;
  // The ROM's bytes are read once: they are compared with any installed copy and written to the
  // target.
  if (!pack_read_file(rom_path, rom_bytes, problem)) return fail(EXIT_UNREADABLE, problem);

  std::error_code error;
  if (root.empty()) {
    // With no ROOT given, the user's data folder is found and made as the player makes it.
    root = home_data_folder(home_share_folder(), problem);
    if (root.empty()) return fail(EXIT_UNREADABLE, "cannot make the data folder: " + problem);
  } else if (!fs::is_directory(root, error)) {
    return fail(EXIT_UNREADABLE, "cannot install into " + root + ": " + (fs::exists(root, error) ? "not a folder" : "no such folder"));
  }
  // Made absolute and normalised, so the paths printed at the end are full ones.
  root = fs::absolute(root, error).lexically_normal().string();
  const fs::path target = fs::path(root) / "roms" / name;
  // symlink_status makes even a dangling link count as taken. A target holding exactly the same
  // bytes is not refused; different or unreadable bytes are refused with status 1 unless --force
  // is given.
  if (fs::exists(fs::symlink_status(target, error)) && !force) {
    std::vector<uint8_t> installed;
    if (!pack_read_file(target, installed, problem) || installed != rom_bytes)
      return fail(EXIT_UNREADABLE, target.string() + " already holds another game of that name: not installed "
                                                    "(--force puts this one in its place)");
  }

  // The menu's pictures, from beside the ROM when they are there, else drawn
  // from the game's screen.
  const std::string title = menu_title_of(name);
  // `path` is relative to the root. `beside` is where a ready picture is looked for, and `from`
  // says in the final report where the picture came from.
  struct picture_t {
    std::string path;  // in the run directory
    fs::path beside;
    bool jpeg;
    std::vector<uint8_t> bytes;
    std::string from;
  };
  // Large JPEG first and small PNG second, each with its path under the root and the file looked
  // for beside the ROM.
  picture_t pictures[] = {{home_large_picture_path(name), fs::path(rom_path).parent_path() / (title + ".jpg"), true, {}, ""},
                          {home_small_picture_path(name), fs::path(rom_path).parent_path() / (title + "_mini.png"), false, {}, ""}};
  std::optional<menu_pictures_t> drawn;
  for (picture_t& picture : pictures) {
    // A file beside the ROM that is not a picture of its kind refuses the install with status 2,
    // rather than falling back to drawing.
    if (fs::exists(picture.beside, error)) {
      if (!read_picture_beside(picture.beside, picture.jpeg, picture.bytes, problem)) return fail(EXIT_INVALID, problem);
      picture.from = "from " + picture.beside.string();
      continue;
    }
    // The game's screen is run and drawn at most once, and both pictures share it when neither is
    // found beside the ROM.
    if (!drawn) {
      rle_picture_t shot;
      if (!game_shot(opened.rom, name, shot, problem)) return fail(EXIT_INVALID, rom_path + ": " + problem);
      drawn = menu_pictures_draw(shot, menu_label_of(title, true), MENU_DEFAULT_COLOUR);
    }
    picture.bytes = picture.jpeg ? drawn->large_jpeg : drawn->small_png;
    picture.from = "drawn from the game's screen";
  }
  // roms/ and img/ are made under the root, and an existing folder is no error.
  for (const char* folder : {"roms", "img"})
    if (fs::create_directories(fs::path(root) / folder, error); error)
      return fail(EXIT_UNREADABLE, "cannot make " + (fs::path(root) / folder).string() + ": " + error.message());
  // The pictures first: the menu never lists the game without them.
  for (const picture_t& picture : pictures)
    if (!file_write_whole((fs::path(root) / picture.path).string(), picture.bytes, problem))
      return fail(EXIT_UNREADABLE, problem);
  // The ROM goes last, after both pictures are in place.
  if (!file_write_whole(target.string(), rom_bytes, problem)) return fail(EXIT_UNREADABLE, problem);
  // Prints the root, the ROM's full path, and each picture with where it came from.
  std::printf("Installed %s for the menu in %s:\n%s\n", name.c_str(), root.c_str(), target.c_str());
  for (const picture_t& picture : pictures)
    std::printf("%s (%s)\n", (fs::path(root) / picture.path).c_str(), picture.from.c_str());
  return 0;
}

int usage(FILE* out, int status) {
  std::fputs(USAGE, out);
  return status;
}


int run(int argc, char** argv) {
  // `args` leaves out the program's name, so args[i] is argv[i + 1]; this is why the verbs that
  // take C strings get argv[2] for args[1].
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage(stderr, EXIT_USAGE);
  std::string_view verb = args[0];
  if (verb == "--help" || verb == "-h" || verb == "help") return usage(stdout, 0);
  if (verb == "--version") {
    std::puts("qvr (qvplay) " QVPLAY_VERSION);
    return 0;
  }
  // -1 means that no verb matched or that the chosen verb refused its arguments. The tests are not
  // chained with else, but no two can match the same verb.
  int status = -1;
  if (verb == "ls" && args.size() == 2) status = verb_ls(argv[2]);
  if (verb == "check" && args.size() == 2) status = verb_check(argv[2]);
  if (verb == "cat" && args.size() == 3) status = verb_cat(argv[2], argv[3]);
  if (verb == "pack" && args.size() >= 3) status = verb_pack(args);
  if (verb == "unpack" && args.size() == 3) status = verb_unpack(argv[2], argv[3]);
  if (verb == "new" && args.size() >= 2) status = verb_new(args);
  if (verb == "pictures" && args.size() >= 4) status = verb_pictures(args);
  if (verb == "install" && args.size() >= 2) status = verb_install(args);
  if ((verb == "bs" || verb == "rle" || verb == "snd") && args.size() == 4)
    status = verb_convert(verb, args[1], argv[3], argv[4]);
  // Any verb's own status, 0 included, is returned as it is; only -1 falls through to the usage
  // message.
  if (status >= 0) return status;
  std::fprintf(stderr, "qvr: unknown verb or wrong arguments: %s\n", std::string(verb).c_str());
  return usage(stderr, EXIT_USAGE);
}

}  // namespace

// Whatever fails below ends with a message, never an abort; outputs are
// written whole or not at all, so nothing is left half-written.
int main(int argc, char** argv) {
  // Running out of memory prints "out of memory", and any other standard exception prints its
  // what() text; both end with status 4.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qvr: out of memory\n");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qvr: %s\n", failure.what());
  }
  return EXIT_FAILED;
}
