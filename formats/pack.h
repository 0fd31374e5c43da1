// Packing a game folder into a ROM: sources converted to their ROM formats,
// laid out as a deterministic tar archive and compressed as one bzip2 stream.
// Shared by `qvr pack` and by qvplay running a game from its folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "rom/qvrom.h"

struct pack_member_t {
  std::string name;  // path inside the ROM, "/" between folders
  std::vector<uint8_t> data;
  std::string note;  // what converting the source did that its author may not expect; mostly empty
};

// A reader of NAME.wav files in formats other than the ROM's: the samples as
// a ROM sound of at most `limit` bytes (the room left for it in the ROM) and,
// in `note`, what was converted (empty when nothing was). It stops soon after
// `cancel` (when given) is set, with the problem "cancelled". `qvr pack` and
// the desktop player pass one (formats/wav_convert.h, its own library, which
// links libsndfile and libsamplerate); without it only sounds already in the
// ROM's format are taken.
using pack_sound_reader_t = bool (*)(std::span<const uint8_t> wav, uint64_t limit, const std::atomic<bool>* cancel,
                                     std::vector<uint8_t>& snd, std::string& note, std::string& problem);

struct pack_options_t {
  // Units kept as plain source: "NAME" (or "NAME.lua") stays NAME.lua.
  std::vector<std::string> plain_units;
  // Without a reader only WAV files already 44100 Hz, 16-bit, mono PCM are taken.
  pack_sound_reader_t read_sound = nullptr;
  // Set from another thread, stops the pack: it is looked at between files
  // and while a sound converts, and the pack then fails with the problem
  // "FOLDER: packing cancelled". It must outlive the pack.
  const std::atomic<bool>* cancel = nullptr;
};

// The largest WAV file whose sound is read. A sound that fills a ROM is
// 64 MiB at 44100 Hz, mono, 16-bit; four times that holds 7 minutes of
// 96 kHz 24-bit stereo, far longer than any game's sound, while a file is
// held whole in memory to be converted.
constexpr uint64_t PACK_SOUND_FILE_LIMIT = 4 * uint64_t(QVROM_IMAGE_LIMIT);

// The longest member name a tar header holds.
constexpr size_t PACK_NAME_MAX = 100;

// The member a source file becomes: NAME.lua → NAME.bs (or NAME.lua when
// `plain`), NAME.png → NAME.rle, NAME.wav → NAME.snd (through the options'
// `read_sound` when there is one, as a sound of at most `sound_limit`
// bytes), anything else as it is. On failure `problem` says what is wrong,
// without the file's name.
bool pack_convert(const std::string& source_name, std::span<const uint8_t> bytes, bool plain, pack_member_t& member,
                  std::string& problem, const pack_options_t& options = {},
                  uint64_t sound_limit = QVROM_IMAGE_LIMIT);

// The files of a game folder that a ROM is made of, as paths relative to it
// with "/", sorted: everything but dot-files and the folders make/ (generator
// scripts) and menu/ (the menu's pictures of the game) at its top. Links are
// followed while they lead to files and folders inside the game's folder; a
// link that leads outside it, nowhere, or round in a loop, and anything that
// is not a regular file or a folder, is a problem.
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
//
// The folder is measured before any file is read: the files' sizes, and the
// headers of pictures and sounds, give the least the archive can be, and a
// folder that cannot fit in a ROM is refused with nothing read; so is a file
// larger than a ROM (a WAV file by the size of its sound as converted), a
// picture too large to decode, and a WAV file above PACK_SOUND_FILE_LIMIT.
// While files are read and converted the archive's size is counted, and the
// pack stops as soon as it would pass the limit.
// The same before compression: the tar archive a ROM file holds, as the
// player reads it.
bool pack_folder_tar(const std::filesystem::path& folder, const pack_options_t& options, std::vector<uint8_t>& tar,
                     std::vector<std::string>& problems, std::vector<std::string>* notes = nullptr);

// The members of a game folder, converted, in archive order; as pack_folder.
bool pack_folder_members(const std::filesystem::path& folder, const pack_options_t& options,
                         std::vector<pack_member_t>& members, std::vector<std::string>& problems,
                         std::vector<std::string>* notes = nullptr);

// A regular file's whole contents when it holds at most `limit` bytes; false
// with `problem` ("cannot read PATH: why") otherwise. A FIFO is refused, not
// waited on.
bool pack_read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& problem,
                    uint64_t limit = QVROM_IMAGE_LIMIT);

// Writes `bytes` to `path` whole or not at all (files/files.h): a reader never
// sees a half-written file, and on failure the previous one stays and
// nothing is left beside it.
bool pack_write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& problem);

// What the packer's sources look like now: every packed file with its size
// and modification time (a link's with its target's), and what is wrong with
// those that cannot be packed. Two equal stamps mean nothing to repack.
std::string pack_sources_stamp(const std::filesystem::path& folder);
