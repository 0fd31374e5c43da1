// The game folder packer: file conversions (scripts, pictures, sounds), the
// tar layout and the bzip2 stream of a ROM file.
#include "formats/pack.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "files/files.h"
#include "formats/bstream.h"
#include "formats/png_rgba.h"
#include "formats/rle_writer.h"
#include "formats/wav.h"
#include "rom/qvrom.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t BLOCK = 512;

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string without_suffix(const std::string& text, size_t suffix_length) {
  return text.substr(0, text.size() - suffix_length);
}

// Writes `value` as `width - 1` octal digits and a NUL.
void put_octal(uint8_t* field, size_t width, uint64_t value) {
  for (size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<uint8_t>('0' + (value & 7));
    value >>= 3;
  }
  field[width - 1] = 0;
}

// A ustar header (which V7 readers read too) for a regular file.
void append_header(std::vector<uint8_t>& tar, const pack_member_t& member) {
  uint8_t header[BLOCK] = {};
  std::memcpy(header, member.name.data(), member.name.size());
  put_octal(header + 100, 8, 0644);     // mode
  put_octal(header + 108, 8, 0);        // uid
  put_octal(header + 116, 8, 0);        // gid
  put_octal(header + 124, 12, member.data.size());
  put_octal(header + 136, 12, 0);       // mtime
  header[156] = '0';                    // regular file
  std::memcpy(header + 257, "ustar", 6);
  std::memcpy(header + 263, "00", 2);
  // The checksum counts its own field as eight spaces; it is written as six
  // octal digits, a NUL and a space.
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (uint8_t byte : header) sum += byte;
  put_octal(header + 148, 7, sum);
  header[155] = ' ';
  tar.insert(tar.end(), header, header + BLOCK);
}

std::string system_error_text(const std::error_code& error) { return error.message(); }

// What a member of `data_bytes` takes in the archive: its header, and its
// data padded to whole blocks.
uint64_t member_bytes(uint64_t data_bytes) { return BLOCK + (data_bytes + BLOCK - 1) / BLOCK * BLOCK; }

// Every member takes a header block at least, so a ROM holds no more members
// than this. A walk that meets more files and folders stops there, which
// also ends a web of links to folders that would be walked many times over.
constexpr size_t MAX_ENTRIES = QVROM_IMAGE_LIMIT / BLOCK;

// A file of a game folder as found by the walk, then measured before it is read.
struct source_t {
  std::string name;       // relative to the folder, "/" between folders
  fs::path path;          // what is read: the file, or the file a link inside the folder leads to
  uint64_t size = 0;      // its length on the disk
  int64_t modified = 0;   // its modification time in nanoseconds
  uint64_t least = 0;     // the fewest bytes its member's data can take
  bool exact = false;     // `least` is exactly what its member's data take
  uint64_t read_limit = 0;  // the most bytes of it that are read
  std::string problem;    // why it is not packed, naming it; empty while it is
  bool too_large = false;  // the problem is its size, so that the folder cannot be packed at all
};

// A file descriptor, closed when dropped.
struct descriptor_t {
  int fd = -1;
  descriptor_t() = default;
  descriptor_t(const descriptor_t&) = delete;
  descriptor_t& operator=(const descriptor_t&) = delete;
  ~descriptor_t() {
    if (fd >= 0) close(fd);
  }
};

struct walk_t {
  fs::path shown;  // the game's folder as the caller named it, for messages
  fs::path root;   // the same with every link resolved
  // The folders from the root down to the one being walked: a link to one of
  // them would make the walk go round for ever.
  std::vector<std::pair<dev_t, ino_t>> open_folders;
  std::vector<source_t>& sources;
  size_t entries = 0;
};

bool inside(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// Where the link at `link` leads, with its status, when that is inside the
// game's folder; otherwise the problem, in `problem`.
void follow_link(const walk_t& walk, const fs::path& link, fs::path& target, struct stat& status,
                 std::string& problem) {
  std::error_code error;
  target = fs::canonical(link, error);
  if (error == std::errc::too_many_symbolic_link_levels)
    problem = "a link that leads round in a loop: not packed";
  else if (error == std::errc::no_such_file_or_directory)
    problem = "a link to " + fs::read_symlink(link, error).string() + ", which does not exist: not packed";
  else if (error || stat(target.c_str(), &status) != 0)
    problem = "cannot follow the link: " + (error ? error.message() : std::string(std::strerror(errno)));
  else if (!inside(target, walk.root))
    problem = "a link to " + target.string() + ", outside the game's folder: not packed; copy the " +
              (S_ISDIR(status.st_mode) ? "folder" : "file") + " in instead";
}

// make/ (generator scripts) and menu/ (the menu's pictures of the game) at
// the top of a game's folder are not packed, nor looked into: they may be
// links to folders shared by several games.
bool is_unpacked_folder(const fs::path& path, const std::string& name) {
  struct stat status;
  return (name == "make" || name == "menu") && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Adds the files of `folder` (at `prefix` in the game's folder) and of its
// folders to the walk's sources: lstat only, no file opened. False, with
// `problem`, when a folder cannot be read.
bool walk_folder(walk_t& walk, const fs::path& folder, const std::string& prefix, std::string& problem) {
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    names.push_back(entry->path().filename().string());
  if (error) {
    problem = "cannot read " + (walk.shown / prefix).string() + ": " + system_error_text(error);
    return false;
  }
  for (const std::string& name : names) {
    // Dot-files are editors' and tools' own (swap files, lock links): never looked at.
    if (name.starts_with(".")) continue;
    if (++walk.entries > MAX_ENTRIES) {
      problem = walk.shown.string() + ": more than " + std::to_string(MAX_ENTRIES) +
                " files and folders, more members than a ROM holds";
      return false;
    }
    const fs::path path = folder / name;
    if (prefix.empty() && is_unpacked_folder(path, name)) continue;
    source_t source;
    source.name = prefix + name;
    const std::string shown = (walk.shown / source.name).string();
    struct stat status;
    fs::path target = path;
    std::string why;
    if (lstat(path.c_str(), &status) != 0) {
      why = "cannot read it: " + std::string(std::strerror(errno));
    } else if (S_ISLNK(status.st_mode)) {
      follow_link(walk, path, target, status, why);
    }
    if (why.empty() && S_ISDIR(status.st_mode)) {
      const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
      if (std::find(walk.open_folders.begin(), walk.open_folders.end(), identity) == walk.open_folders.end()) {
        walk.open_folders.push_back(identity);
        if (!walk_folder(walk, target, source.name + "/", problem)) return false;
        walk.open_folders.pop_back();
        continue;
      }
      why = "a link to " + target.string() + ", a folder it is in, making a loop: not packed";
    }
    if (why.empty() && !S_ISREG(status.st_mode)) why = "not a regular file";
    if (why.empty()) {
      source.path = target;
      source.size = static_cast<uint64_t>(status.st_size);
      source.modified = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    } else {
      source.problem = shown + ": " + why;
    }
    walk.sources.push_back(std::move(source));
  }
  return true;
}

// The files of a game folder, sorted by name, each with its problem when it
// cannot be packed: nothing but their status is looked at. False, with
// `problem`, when the folder cannot be walked.
bool list_sources(const fs::path& folder, std::vector<source_t>& sources, std::string& problem) {
  sources.clear();
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    problem = "cannot read " + folder.string() + ": " + (error ? system_error_text(error) : "not a folder");
    return false;
  }
  walk_t walk{folder, fs::canonical(folder, error), {}, sources};
  struct stat status;
  if (error || stat(walk.root.c_str(), &status) != 0) {
    problem = "cannot read " + folder.string() + ": " + (error ? system_error_text(error) : std::strerror(errno));
    return false;
  }
  walk.open_folders.emplace_back(status.st_dev, status.st_ino);
  if (!walk_folder(walk, walk.root, "", problem)) return false;
  std::sort(sources.begin(), sources.end(), [](const source_t& a, const source_t& b) { return a.name < b.name; });
  return true;
}

// The chunk headers of a WAV file, read with a few small reads at their places.
bool read_wav_layout(const fs::path& path, wav_layout_t& layout, std::string& problem) {
  descriptor_t file;
  // Not blocking: a FIFO put in the file's place since the walk opens at once and is refused.
  file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (file.fd < 0 || fstat(file.fd, &status) != 0) {
    problem = "cannot read it: " + std::string(std::strerror(errno));
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    problem = "not a regular file";
    return false;
  }
  auto read_at = [&file](uint64_t offset, std::span<uint8_t> into, std::string& problem) {
    size_t have = 0;
    while (have < into.size()) {
      const ssize_t got = pread(file.fd, into.data() + have, into.size() - have, static_cast<off_t>(offset + have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        problem = "cannot read it: " + std::string(got < 0 ? std::strerror(errno) : "it shrank while it was read");
        return false;
      }
      have += static_cast<size_t>(got);
    }
    return true;
  };
  return wav_walk_layout(static_cast<uint64_t>(status.st_size), read_at, layout, problem);
}

std::string size_text(uint64_t bytes) {
  return std::to_string(bytes) + " bytes" + (bytes >= 1024 ? " (" + file_size_text(bytes) + ")" : "");
}

std::string more_than_a_rom() { return "more than a ROM holds (" + file_size_text(QVROM_IMAGE_LIMIT) + ")"; }

// The least a source's member takes, from the file's size and, for pictures
// and sounds, their headers; or the problem that refuses it unread.
void measure(source_t& source, const fs::path& folder, bool plain) {
  const std::string shown = (folder / source.name).string();
  auto refuse = [&](const std::string& why, bool too_large) {
    source.problem = shown + ": " + why;
    source.too_large = too_large;
  };
  std::string why;
  if (ends_with(source.name, ".wav")) {
    wav_layout_t layout;
    if (!read_wav_layout(source.path, layout, why) || !wav_data_complete(layout, why)) return refuse(why, false);
    source.least = wav_snd_bytes(layout);
    source.exact = wav_in_rom_format(layout);
    // What follows the data chunk is never read: the converter needs only
    // the chunks up to its end.
    source.read_limit = layout.data_offset + layout.data_size;
    if (source.least > QVROM_IMAGE_LIMIT)
      return refuse("as a ROM sound (44100 Hz, mono, 16-bit) it would be " +
                        std::string(source.exact ? "" : "at least ") + size_text(source.least) + ", " +
                        more_than_a_rom() + ": not converted",
                    true);
    if (source.read_limit > PACK_SOUND_FILE_LIMIT)
      return refuse("its sound takes " + size_text(source.read_limit) + " of the file; WAV files of at most " +
                        file_size_text(PACK_SOUND_FILE_LIMIT) + " are read: not read",
                    true);
    return;
  }
  if (source.size > QVROM_IMAGE_LIMIT)
    return refuse(size_text(source.size) + ", " + more_than_a_rom() + ": not read", true);
  source.read_limit = QVROM_IMAGE_LIMIT;
  if (ends_with(source.name, ".png")) {
    std::vector<uint8_t> start;
    uint32_t width = 0, height = 0;
    if (!file_read_start(source.path.string(), PNG_HEADER_BYTES, start, why)) {
      source.problem = why;
      return;
    }
    if (!png_read_size(start, width, height, why)) return refuse(why, false);
    // The run-length image's 8-byte head and, for each row, its 4-byte offset,
    // its 4-byte head and a 2-byte run for every 8191 pixels (a row wholly
    // transparent is no more).
    source.least = 8 + uint64_t(height) * (8 + 2 * ((uint64_t(width) + 8190) / 8191));
    return;
  }
  if (ends_with(source.name, ".lua") && !plain) {
    // No code word of a script stream is shorter than the text it stands
    // for (a space takes one bit), so a stream takes a bit a byte at least.
    source.least = (source.size + 7) / 8;
    return;
  }
  source.least = source.size;
  source.exact = true;
}

// Why a folder does not fit in a ROM: the archive's size (at least
// `archive`), the limit and the members that take most of it.
std::string archive_too_large(const fs::path& folder, uint64_t archive, const std::vector<source_t>& sources) {
  // Those that take a hundredth of it or more: the ones whose sizes matter.
  std::vector<const source_t*> packed;
  for (const source_t& source : sources)
    if (source.problem.empty() && source.least >= archive / 100) packed.push_back(&source);
  const size_t shown = std::min<size_t>(packed.size(), 3);
  std::partial_sort(packed.begin(), packed.begin() + static_cast<long>(shown), packed.end(),
                    [](const source_t* a, const source_t* b) { return a->least > b->least; });
  std::string text =
      folder.string() + ": the archive would be at least " + size_text(archive) + ", " + more_than_a_rom();
  for (size_t i = 0; i < shown; ++i) {
    const source_t& source = *packed[i];
    text += (i == 0 ? "; the largest: " : ", ") + source.name + " (" + (source.exact ? "" : "at least ") +
            file_size_text(source.least) +
            (ends_with(source.name, ".wav") ? " as a sound" : ends_with(source.name, ".png") ? " as a picture" : "") +
            ")";
  }
  return text;
}

bool cancelled(const pack_options_t& options) {
  return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

}  // namespace

bool pack_convert(const std::string& source_name, std::span<const uint8_t> bytes, bool plain, pack_member_t& member,
                  std::string& problem, const pack_options_t& options, uint64_t sound_limit) {
  member.name = source_name;
  member.data.clear();
  member.note.clear();
  if (ends_with(source_name, ".lua")) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
      problem = "holds a zero byte (at offset " + std::to_string(zero) + "), which a script cannot carry";
      return false;
    }
    if (plain) {
      member.data.assign(bytes.begin(), bytes.end());
      return true;
    }
    member.name = without_suffix(source_name, 4) + ".bs";
    bswrite(text, member.data);
    return true;
  }
  if (ends_with(source_name, ".png")) {
    rle_picture_t picture;
    if (!png_decode_rgba(bytes, picture, problem)) return false;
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
    bool read = options.read_sound
                    ? options.read_sound(bytes, sound_limit, options.cancel, member.data, member.note, problem)
                    : wav_to_snd(bytes, member.data, problem);
    if (!read) return false;
    member.name = without_suffix(source_name, 4) + ".snd";
    return true;
  }
  member.data.assign(bytes.begin(), bytes.end());
  return true;
}

bool pack_source_files(const fs::path& folder, std::vector<std::string>& names, std::string& problem) {
  std::vector<source_t> sources;
  if (!list_sources(folder, sources, problem)) return false;
  names.clear();
  for (const source_t& source : sources) {
    if (!source.problem.empty()) {
      problem = source.problem;
      return false;
    }
    names.push_back(source.name);
  }
  return true;
}

bool pack_tar(std::vector<pack_member_t> members, std::vector<uint8_t>& tar, std::string& problem) {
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
    total += BLOCK + (members[i].data.size() + BLOCK - 1) / BLOCK * BLOCK;
  }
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
  std::vector<source_t> sources;
  std::string problem;
  if (!list_sources(folder, sources, problem)) {
    problems.push_back(problem);
    return false;
  }
  const size_t problems_before = problems.size();
  auto has_file = [&sources](const std::string& name) {
    return std::ranges::binary_search(sources, name, {}, &source_t::name);
  };
  std::vector<std::string> plain;
  for (const std::string& unit : options.plain_units) {
    std::string file = ends_with(unit, ".lua") ? unit : unit + ".lua";
    if (!has_file(file))
      problems.push_back("--plain " + unit + ": there is no " + file + " in " + folder.string());
    else if (file == "main.lua")
      problems.push_back("--plain " + unit + ": the player starts a game from main.bs, so main.lua is always packed");
    plain.push_back(file);
  }
  if (!has_file("main.lua")) problems.push_back(folder.string() + ": no main.lua; a game starts from it");
  auto is_plain = [&plain](const source_t& source) {
    return std::find(plain.begin(), plain.end(), source.name) != plain.end();
  };
  // The files' problems go out in the files' order, once no more are looked for.
  auto report = [&] {
    for (const source_t& source : sources)
      if (!source.problem.empty()) problems.push_back(source.problem);
  };
  auto stop = [&](const std::string& why) {
    report();
    if (!why.empty()) problems.push_back(why);
    return false;
  };
  const std::string cancel_problem = folder.string() + ": packing cancelled";

  // Measured first, nothing read: the archive's least size.
  uint64_t archive = 2 * BLOCK;
  bool too_large = false;
  for (source_t& source : sources) {
    if (cancelled(options)) return stop(cancel_problem);
    if (source.problem.empty()) measure(source, folder, is_plain(source));
    if (source.problem.empty())
      archive += member_bytes(source.least);
    else
      too_large |= source.too_large;
  }
  if (too_large) return stop("");
  if (archive > QVROM_IMAGE_LIMIT) return stop(archive_too_large(folder, archive, sources));

  // Then read and converted, each member's least replaced by its size.
  members.clear();
  for (source_t& source : sources) {
    if (!source.problem.empty()) continue;
    if (cancelled(options)) return stop(cancel_problem);
    const uint64_t others = archive - member_bytes(source.least);
    const uint64_t room =
        others + BLOCK < QVROM_IMAGE_LIMIT ? (QVROM_IMAGE_LIMIT - others - BLOCK) / BLOCK * BLOCK : 0;
    std::vector<uint8_t> bytes;
    // A sound is read up to the end of its data chunk, whatever follows it.
    bool read = ends_with(source.name, ".wav")
                    ? file_read_start(source.path.string(), source.read_limit, bytes, problem)
                    : pack_read_file(source.path, bytes, problem, source.read_limit);
    pack_member_t member;
    if (!read) {
      source.problem = problem;
    } else if (!pack_convert(source.name, bytes, is_plain(source), member, problem, options, room)) {
      if (cancelled(options)) return stop(cancel_problem);
      source.problem = (folder / source.name).string() + ": " + problem;
    }
    if (!source.problem.empty()) {
      archive -= member_bytes(source.least);
      continue;
    }
    archive = archive - member_bytes(source.least) + member_bytes(member.data.size());
    source.least = member.data.size();
    source.exact = true;
    if (archive > QVROM_IMAGE_LIMIT) return stop(archive_too_large(folder, archive, sources));
    if (notes && !member.note.empty()) notes->push_back((folder / source.name).string() + ": " + member.note);
    members.push_back(std::move(member));
  }
  report();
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

bool pack_read_file(const fs::path& path, std::vector<uint8_t>& bytes, std::string& problem, uint64_t limit) {
  return file_read_whole(path.string(), limit, bytes, problem);
}

bool pack_write_file(const fs::path& path, std::span<const uint8_t> bytes, std::string& problem) {
  return file_write_whole(path.string(), bytes, problem);
}

std::string pack_sources_stamp(const fs::path& folder) {
  std::vector<source_t> sources;
  std::string problem;
  if (!list_sources(folder, sources, problem)) return "unreadable: " + problem;
  std::string stamp;
  for (const source_t& source : sources) {
    stamp += source.name + '\t';
    stamp += source.problem.empty() ? std::to_string(source.size) + '\t' + std::to_string(source.modified)
                                    : source.problem;
    stamp += '\n';
  }
  return stamp;
}
