// The game folder packer: file conversions (scripts, pictures, sounds), the
// tar layout and the bzip2 stream of a ROM file.
#include "tools/pack.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "files/files.h"
#include "host/bstream.h"
#include "rom/qvrom.h"
#include "tools/png_rgba.h"
#include "tools/rle_writer.h"
#include "tools/wav.h"

namespace fs = std::filesystem;

namespace {

// Tar stores everything in 512-byte blocks: each header is one block, and each file's data is
// padded to a whole number of blocks.
constexpr size_t BLOCK = 512;

// The comparison is case-sensitive, so "x.LUA" is not treated as a script and is copied unchanged.
bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string without_suffix(const std::string& text, size_t suffix_length) {
  return text.substr(0, text.size() - suffix_length);
}

// Writes `value` as `width - 1` octal digits and a NUL.
void put_octal(uint8_t* field, size_t width, uint64_t value) {
  // Digits are filled right to left with leading zeros; for example, put_octal(field, 8, 0644)
  // writes "0000644" and a NUL. Twelve-byte fields hold 11 digits, enough for sizes below 8 GiB.
  for (size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<uint8_t>('0' + (value & 7));
    value >>= 3;
  }
  field[width - 1] = 0;
}

// A ustar header (which V7 readers read too) for a regular file.
void append_header(std::vector<uint8_t>& tar, const pack_member_t& member) {
  uint8_t header[BLOCK] = {};
  // pack_tar has checked each name against PACK_NAME_MAX before any header is built; the unused
  // header bytes stay zero.
  std::memcpy(header, member.name.data(), member.name.size());
  put_octal(header + 100, 8, 0644);     // mode
  put_octal(header + 108, 8, 0);        // uid
  put_octal(header + 116, 8, 0);        // gid
  put_octal(header + 124, 12, member.data.size());
  put_octal(header + 136, 12, 0);       // mtime
  header[156] = '0';                    // regular file
  // The six bytes include the magic's NUL; the version "00" follows with no NUL.
  std::memcpy(header + 257, "ustar", 6);
  std::memcpy(header + 263, "00", 2);
  // The checksum counts its own field as eight spaces; it is written as six
  // octal digits, a NUL and a space.
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  // The checksum is the sum of all 512 bytes; at most 512 × 255 = 130560, which fits in six octal
  // digits (777777 is 262143).
  for (uint8_t byte : header) sum += byte;
  put_octal(header + 148, 7, sum);
  header[155] = ' ';
  tar.insert(tar.end(), header, header + BLOCK);
}

std::string system_error_text(const std::error_code& error) { return error.message(); }

}  // namespace

bool pack_convert(const std::string& source_name, std::span<const uint8_t> bytes, bool plain, pack_member_t& member,
                  std::string& problem, pack_sound_reader_t read_sound) {
  // The member is reset first, so nothing from a previous call carries over. Scripts, PNG pictures
  // and WAV sounds are converted and renamed; any other file keeps its name and bytes.
  member.name = source_name;
  member.data.clear();
  member.note.clear();
  if (ends_with(source_name, ".lua")) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The zero-byte check comes before the plain branch, so it also applies to plain scripts.
    size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
      problem = "holds a zero byte (at offset " + std::to_string(zero) + "), which a script cannot carry";
      return false;
    }
    if (plain) {
      member.data.assign(bytes.begin(), bytes.end());
      return true;
    }
    // For example, "levels/one.lua" becomes "levels/one.bs".
    member.name = without_suffix(source_name, 4) + ".bs";
    bswrite(text, member.data);
    return true;
  }
  if (ends_with(source_name, ".png")) {
    rle_picture_t picture;
    if (!png_decode_rgba(bytes, picture, problem)) return false;
    // rle_encode reports an unencodable picture by throwing std::invalid_argument, which becomes
    // `problem`.
    try {
      member.data = rle_encode(picture);
    } catch (const std::invalid_argument& error) {
      problem = error.what();
      return false;
    }
    member.name = without_suffix(source_name, 4) + ".rle";
    return true;
  }
  if (ends_with(source_name, ".wav")) {
    // A given read_sound replaces wav_to_snd and is the only path that can fill member.note.
    bool read = read_sound ? read_sound(bytes, member.data, member.note, problem)
                           : wav_to_snd(bytes, member.data, problem);
    if (!read) return false;
    member.name = without_suffix(source_name, 4) + ".snd";
    return true;
  }
  member.data.assign(bytes.begin(), bytes.end());
  return true;
}

bool pack_source_files(const fs::path& folder, std::vector<std::string>& names, std::string& problem) {
  std::error_code error;
  // error_code overloads are used here and in the walk, so filesystem failures become `problem`
  // and nothing is thrown.
  if (!fs::is_directory(folder, error)) {
    problem = "cannot read " + folder.string() + ": " + (error ? system_error_text(error) : "not a folder");
    return false;
  }
  names.clear();
  fs::recursive_directory_iterator walk(folder, fs::directory_options::follow_directory_symlink, error);
  // The walk stops at its first error, which is reported after the loop.
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    std::string file_name = entry.path().filename().string();
    // Dot-files are editors' and tools' own (swap files, lock links): never looked at.
    if (file_name.starts_with(".")) {
      // disable_recursion_pending keeps the walk out of dot-folders as well as skipping dot-files.
      walk.disable_recursion_pending();
      continue;
    }
    bool is_folder = entry.is_directory(error);
    // Only top-level "make" and "menu" folders are skipped; folders with those names deeper down
    // are still walked.
    if (is_folder && walk.depth() == 0 && (file_name == "make" || file_name == "menu"))
      walk.disable_recursion_pending();
    if (is_folder) continue;
    // is_regular_file follows symbolic links, so a link to a file counts as a file. Anything else,
    // such as a broken link, fails the whole listing.
    if (!entry.is_regular_file(error)) {
      problem = entry.path().string() + ": not a regular file";
      return false;
    }
    names.push_back(entry.path().lexically_relative(folder).generic_string());
  }
  if (error) {
    problem = "cannot read " + folder.string() + ": " + system_error_text(error);
    return false;
  }
  // Names are relative paths with '/' separators, sorted so that callers can use binary_search.
  std::sort(names.begin(), names.end());
  return true;
}

bool pack_tar(std::vector<pack_member_t> members, std::vector<uint8_t>& tar, std::string& problem) {
  // The members are taken by value and sorted here, with main.bs first and the others in byte
  // order. Sorting also puts any two identical names next to each other for the duplicate check.
  std::sort(members.begin(), members.end(), [](const pack_member_t& a, const pack_member_t& b) {
    if ((a.name == "main.bs") != (b.name == "main.bs")) return a.name == "main.bs";
    return a.name < b.name;
  });
  size_t total = BLOCK * 2;
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& name = members[i].name;
    if (name.empty() || name.size() > PACK_NAME_MAX) {
      problem = name + ": a member name is 1 to " + std::to_string(PACK_NAME_MAX) + " bytes, this one is " +
                std::to_string(name.size());
      return false;
    }
    for (unsigned char c : name) {
      if (c < 32 || c > 126) {
        problem = name + ": a member name holds printable ASCII characters only";
        return false;
      }
    }
    if (i > 0 && members[i - 1].name == name) {
      problem = name + ": two files would become this member";
      return false;
    }
    // For example, a 1000-byte file takes 512 + 1024 bytes; the starting value counts the two zero
    // blocks that end the archive.
    total += BLOCK + (members[i].data.size() + BLOCK - 1) / BLOCK * BLOCK;
  }
  // The size is checked before anything is written, so `tar` is left untouched on any failure.
  if (total > QVROM_IMAGE_LIMIT) {
    problem = "the archive would be " + std::to_string(total) + " bytes; the player opens at most " +
              std::to_string(QVROM_IMAGE_LIMIT);
    return false;
  }
  tar.clear();
  tar.reserve(total);
  for (const pack_member_t& member : members) {
    append_header(tar, member);
    tar.insert(tar.end(), member.data.begin(), member.data.end());
    tar.resize((tar.size() + BLOCK - 1) / BLOCK * BLOCK, 0);
  }
  tar.resize(tar.size() + BLOCK * 2, 0);
  return true;
}

bool pack_bzip2(std::span<const uint8_t> raw, std::vector<uint8_t>& compressed, std::string& problem) {
  // bzip2's documented bound: 1% more than the input plus 600 bytes.
  unsigned int size = static_cast<unsigned int>(raw.size() + raw.size() / 100 + 600);
  compressed.resize(size);
  int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(compressed.data()), &size,
                                        const_cast<char*>(reinterpret_cast<const char*>(raw.data())),
                                        static_cast<unsigned int>(raw.size()), 9, 0, 0);
  if (result != BZ_OK) {
    problem = "bzip2 compression failed (code " + std::to_string(result) + ")";
    return false;
  }
  compressed.resize(size);
  return true;
}

bool pack_folder_members(const fs::path& folder, const pack_options_t& options, std::vector<pack_member_t>& members,
                         std::vector<std::string>& problems, std::vector<std::string>* notes) {
  std::vector<std::string> names;
  std::string problem;
  if (!pack_source_files(folder, names, problem)) {
    problems.push_back(problem);
    return false;
  }
  // Problems are collected for every file instead of stopping at the first one. The result is true
  // only if this call added none; files that failed are missing from `members`.
  size_t problems_before = problems.size();
  std::vector<std::string> plain;
  for (const std::string& unit : options.plain_units) {
    // "lib" and "lib.lua" both name lib.lua.
    std::string file = ends_with(unit, ".lua") ? unit : unit + ".lua";
    if (!std::binary_search(names.begin(), names.end(), file))
      problems.push_back("--plain " + unit + ": there is no " + file + " in " + folder.string());
    else if (file == "main.lua")
      problems.push_back("--plain " + unit + ": the player starts a game from main.bs, so main.lua is always packed");
    plain.push_back(file);
  }
  if (!std::binary_search(names.begin(), names.end(), "main.lua"))
    problems.push_back(folder.string() + ": no main.lua; a game starts from it");
  members.clear();
  for (const std::string& name : names) {
    fs::path path = folder / name;
    std::vector<uint8_t> bytes;
    if (!pack_read_file(path, bytes, problem)) {
      problems.push_back(problem);
      continue;
    }
    pack_member_t member;
    bool is_plain = std::find(plain.begin(), plain.end(), name) != plain.end();
    if (!pack_convert(name, bytes, is_plain, member, problem, options.read_sound)) {
      problems.push_back(path.string() + ": " + problem);
      continue;
    }
    // `notes` may be null, in which case notes are dropped.
    if (notes && !member.note.empty()) notes->push_back(path.string() + ": " + member.note);
    members.push_back(std::move(member));
  }
  return problems.size() == problems_before;
}

bool pack_folder_tar(const fs::path& folder, const pack_options_t& options, std::vector<uint8_t>& tar,
                     std::vector<std::string>& problems, std::vector<std::string>* notes) {
  std::vector<pack_member_t> members;
  if (!pack_folder_members(folder, options, members, problems, notes)) return false;
  std::string problem;
  if (!pack_tar(std::move(members), tar, problem)) {
    problems.push_back(folder.string() + ": " + problem);
    return false;
  }
  return true;
}

// The ROM is the tar archive from pack_folder_tar, compressed as one bzip2 stream.
bool pack_folder(const fs::path& folder, const pack_options_t& options, std::vector<uint8_t>& rom,
                 std::vector<std::string>& problems, std::vector<std::string>* notes) {
  std::vector<uint8_t> tar;
  if (!pack_folder_tar(folder, options, tar, problems, notes)) return false;
  std::string problem;
  if (!pack_bzip2(tar, rom, problem)) {
    problems.push_back(folder.string() + ": " + problem);
    return false;
  }
  return true;
}

bool pack_read_file(const fs::path& path, std::vector<uint8_t>& bytes, std::string& problem) {
  std::error_code error;
  // The folder check comes first so a folder gets its own message rather than a failure from fopen
  // or fread.
  if (fs::is_directory(path, error)) {
    problem = "cannot read " + path.string() + ": it is a folder";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    problem = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool failed = std::ferror(file);
  // errno is saved before fclose, which could change it.
  int saved_errno = errno;
  std::fclose(file);
  if (failed) {
    problem = "cannot read " + path.string() + ": " + std::strerror(saved_errno);
    return false;
  }
  return true;
}

bool pack_write_file(const fs::path& path, std::span<const uint8_t> bytes, std::string& problem) {
  return file_write_whole(path.string(), bytes, problem);
}

// Builds one line per source file, "name\tsize\tmodification ticks", in sorted order. Two stamps
// are equal when the listing gives the same names and the same values; an unlisted folder gives
// "unreadable: " followed by the problem.
std::string pack_sources_stamp(const fs::path& folder) {
  std::vector<std::string> names;
  std::string problem;
  if (!pack_source_files(folder, names, problem)) return "unreadable: " + problem;
  std::string stamp;
  for (const std::string& name : names) {
    std::error_code error;
    fs::path path = folder / name;
    auto size = fs::file_size(path, error);
    auto time = fs::last_write_time(path, error);
    stamp += name + '\t' + std::to_string(error ? 0 : size) + '\t' +
             std::to_string(error ? 0 : time.time_since_epoch().count()) + '\n';
  }
  return stamp;
}
