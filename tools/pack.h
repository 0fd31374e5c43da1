// Packing a game folder into a ROM: sources converted to their ROM formats,
// laid out as a deterministic tar archive and compressed as one bzip2 stream.
// Shared by `qvr pack` and by qvplay running a game from its folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

struct pack_member_t {
  std::string name;  // path inside the ROM, "/" between folders
  std::vector<uint8_t> data;
  std::string note;  // what converting the source did that its author may not expect; mostly empty
};

// A reader of NAME.wav files in formats other than the ROM's: the samples as
// a ROM sound and, in `note`, what was converted (empty when nothing was).
// `qvr pack` has one (tools/wav_convert.h); the player, running a game
// folder, does without.
using pack_sound_reader_t = bool (*)(std::span<const uint8_t> wav, std::vector<uint8_t>& snd, std::string& note,
                                     std::string& problem);

struct pack_options_t {
  // Units kept as plain source: "NAME" (or "NAME.lua") stays NAME.lua.
  std::vector<std::string> plain_units;
  // Without a reader only WAV files already 44100 Hz, 16-bit, mono PCM are taken.
  pack_sound_reader_t read_sound = nullptr;
};

// The longest member name a tar header holds.
constexpr size_t PACK_NAME_MAX = 100;

// The member a source file becomes: NAME.lua → NAME.bs (or NAME.lua when
// `plain`), NAME.png → NAME.rle, NAME.wav → NAME.snd (through `read_sound`
// when there is one), anything else as it is. On failure `problem` says what
// is wrong, without the file's name.
bool pack_convert(const std::string& source_name, std::span<const uint8_t> bytes, bool plain, pack_member_t& member,
                  std::string& problem, pack_sound_reader_t read_sound = nullptr);

// The files of a game folder that a ROM is made of, as paths relative to it
// with "/", sorted: everything but dot-files and the folders make/ (generator
// scripts) and menu/ (the menu's pictures of the game) at its top.
bool pack_source_files(const std::filesystem::path& folder, std::vector<std::string>& names, std::string& problem);

// A tar archive of the members: main.bs first, then the rest sorted by name;
// headers with mode 0644, owner 0, time 0 and NUL-ended size fields, so the
// same members always give the same bytes.
bool pack_tar(std::vector<pack_member_t> members, std::vector<uint8_t>& tar, std::string& problem);

// One bzip2 stream (block size 9) of `raw`.
bool pack_bzip2(std::span<const uint8_t> raw, std::vector<uint8_t>& compressed, std::string& problem);

// The whole ROM file of a game folder. Every problem found (one per file)
// goes to `problems`, each naming its file; false when there is any. The
// members' notes, each naming its file, go to `notes` when given.
bool pack_folder(const std::filesystem::path& folder, const pack_options_t& options, std::vector<uint8_t>& rom,
                 std::vector<std::string>& problems, std::vector<std::string>* notes = nullptr);

// The same before compression: the tar archive a ROM file holds, as the
// player reads it.
bool pack_folder_tar(const std::filesystem::path& folder, const pack_options_t& options, std::vector<uint8_t>& tar,
                     std::vector<std::string>& problems, std::vector<std::string>* notes = nullptr);

// The members of a game folder, converted, in archive order; as pack_folder.
bool pack_folder_members(const std::filesystem::path& folder, const pack_options_t& options,
                         std::vector<pack_member_t>& members, std::vector<std::string>& problems,
                         std::vector<std::string>* notes = nullptr);

// A file's whole contents; false with `problem` ("cannot read PATH: why").
bool pack_read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& problem);

// Writes `bytes` to `path` whole or not at all (files/files.h): a reader never
// sees a half-written file, and on failure the previous one stays and
// nothing is left beside it.
bool pack_write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& problem);

// What the packer's sources look like now: every packed file with its size
// and modification time. Two equal stamps mean nothing to repack.
std::string pack_sources_stamp(const std::filesystem::path& folder);
