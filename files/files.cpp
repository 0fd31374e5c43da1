// Writing files whole or not at all, and reading only plain files of a
// bounded size.
#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

std::string why(int error_number) { return std::strerror(error_number); }

std::string too_large(const std::string& path, uint64_t limit) {
  return "cannot read " + path + ": it is larger than " + file_size_text(limit);
}

bool fail(file_writer_t& writer, const std::string& path, int error_number) {
  if (writer.problem.empty()) {
    writer.problem = "cannot write " + path + ": " + why(error_number);
    writer.error_number = error_number;
  }
  return false;
}

// The user's umask, read without changing it (umask() would change it for
// every thread for a moment).
mode_t user_umask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return static_cast<mode_t>(022);
  }();
  return mask;
}

// The modes new files and folders get.
mode_t new_file_mode() { return 0666 & ~user_umask(); }
mode_t new_folder_mode() { return 0777 & ~user_umask(); }

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const uint8_t* bytes, size_t size, off_t* at) {
  while (size > 0) {
    const ssize_t done = at != nullptr ? pwrite(fd, bytes, size, *at) : write(fd, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) {
      errno = EIO;
      return false;
    }
    bytes += done;
    size -= static_cast<size_t>(done);
    if (at != nullptr) *at += done;
  }
  return true;
}

// The folder's entry is on the disk too, so that a crash after the rename
// finds the new file under the name. Not every file system can say.
void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Moves `from` to `to` unless `to` exists: atomically where the system can,
// else, for a file, by a second link, which fails the same way when the name
// is taken, and for a folder by a rename after a look (a rename replaces at
// most an empty folder).
int rename_keeping(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE) && !defined(__EMSCRIPTEN__)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  struct stat status;
  if (lstat(from.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    if (lstat(to.c_str(), &status) == 0) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

// "shot.png" as the `number`th of its name: "shot-2.png"; "notes" gives "notes-2".
std::string numbered_name(const std::string& path, int number) {
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  // A name's leading dot (".hidden") starts no extension.
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

// Makes the temporary file whole: its mode, its bytes on the disk, closed.
bool settle(file_writer_t& writer) {
  bool whole = writer.problem.empty();
  if (whole && fchmod(writer.fd, new_file_mode()) != 0) whole = fail(writer, writer.path, errno);
  if (whole && fsync(writer.fd) != 0) whole = fail(writer, writer.path, errno);
  if (close(writer.fd) != 0 && whole) whole = fail(writer, writer.path, errno);
  writer.fd = -1;
  return whole;
}

bool name_taken(file_writer_t& writer) {
  fail(writer, writer.path, EEXIST);
  writer.problem = "cannot write " + writer.path + ": it exists already";
  return false;
}

bool fail(folder_writer_t& writer, const std::string& path, int error_number) {
  if (writer.problem.empty()) {
    writer.problem = "cannot write " + path + ": " + why(error_number);
    writer.error_number = error_number;
  }
  return false;
}

// `name` in `folder`, as people read it.
std::string inside(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The names in a folder, less "." and ".."; false (errno set) when it cannot be listed.
bool entries_of(const std::string& folder, std::vector<std::string>& names) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return false;
  names.clear();
  errno = 0;
  while (const dirent* entry = readdir(listing))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  const int error = errno;
  closedir(listing);
  errno = error;
  return error == 0;
}

// Removes a tree that we made; a link in it is removed, never followed.
void remove_tree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

// Makes the missing folders of `folder`, outermost first, and remembers them.
bool make_folders_above(folder_writer_t& writer, const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0777) == 0) writer.made_above.push_back(part);
    else if (errno != EEXIST) return fail(writer, part, errno);
    if (slash == std::string::npos) return true;
  }
}

// Opens a regular file for reading: its descriptor, or -1 with `problem`.
// Its size is checked against `limit` unless `cut` (its first `limit` bytes
// are then what is read).
int open_plain(const std::string& path, uint64_t limit, bool cut, struct stat& status, std::string& problem,
               bool* missing) {
  if (missing != nullptr) *missing = false;
  // Not blocking: a FIFO without a writer opens at once and is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    problem = "cannot read " + path + ": " + why(errno);
    return -1;
  }
  if (fstat(fd, &status) != 0) {
    problem = "cannot read " + path + ": " + why(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    problem = "cannot read " + path + ": " + (S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
    close(fd);
    return -1;
  }
  if (static_cast<uint64_t>(status.st_size) > limit && !cut) {
    problem = too_large(path, limit);
    close(fd);
    return -1;
  }
  return fd;
}

// `cut`: a file longer than `limit` gives its first `limit` bytes instead of
// a refusal.
template <typename Bytes>
bool read_whole(const std::string& path, uint64_t limit, Bytes& bytes, std::string& problem, bool* missing,
                bool cut = false) {
  struct stat status;
  const int fd = open_plain(path, limit, cut, status, problem, missing);
  if (fd < 0) return false;
  bytes.clear();
  bytes.resize(static_cast<size_t>(std::min<uint64_t>(status.st_size, limit)));
  // The file may grow or shrink while it is read: what is read counts. One
  // byte past the limit tells a file that grew too large.
  const uint64_t most = cut ? limit : limit + 1;
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have >= most) break;
      bytes.resize(static_cast<size_t>(have + std::min<uint64_t>(most - have, 65536)));
    }
    const ssize_t got = read(fd, reinterpret_cast<char*>(bytes.data()) + have, bytes.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      problem = "cannot read " + path + ": " + why(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  close(fd);
  if (have > limit) {
    problem = too_large(path, limit);
    return false;
  }
  bytes.resize(have);
  return true;
}

}  // namespace

file_writer_t::~file_writer_t() { file_abandon(*this); }

bool file_begin(file_writer_t& writer, const std::string& path) {
  file_abandon(writer);
  writer.path = path;
  writer.size = 0;
  writer.problem.clear();
  writer.error_number = 0;
  // A hidden name beside the destination, made with O_EXCL: an existing
  // file, or a link planted under the name, makes mkostemp try another.
  std::string name = name_of(path);
  if (name.size() > 200) name.resize(200);
  std::string pattern = folder_of(path) + "/." + name + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(writer, path, errno);
  writer.fd = fd;
  writer.temporary = pattern;
  return true;
}

bool file_write(file_writer_t& writer, std::span<const uint8_t> bytes) {
  if (writer.fd < 0 || !writer.problem.empty()) return false;
  if (!write_all(writer.fd, bytes.data(), bytes.size(), nullptr)) return fail(writer, writer.path, errno);
  writer.size += bytes.size();
  return true;
}

bool file_write(file_writer_t& writer, std::string_view text) {
  return file_write(writer, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool file_write_at(file_writer_t& writer, uint64_t offset, std::span<const uint8_t> bytes) {
  if (writer.fd < 0 || !writer.problem.empty()) return false;
  if (offset > writer.size || bytes.size() > writer.size - offset) return fail(writer, writer.path, EINVAL);
  off_t at = static_cast<off_t>(offset);
  if (!write_all(writer.fd, bytes.data(), bytes.size(), &at)) return fail(writer, writer.path, errno);
  return true;
}

namespace {

// A finish's end: the temporary file gone either way; when the file is whole,
// its folder's entry on the disk too.
bool conclude(file_writer_t& writer, bool whole) {
  if (!whole) {
    file_abandon(writer);
    return false;
  }
  writer.temporary.clear();
  sync_folder(folder_of(writer.path));
  return true;
}

}  // namespace

bool file_finish(file_writer_t& writer, file_exists_t exists) {
  if (writer.fd < 0) return fail(writer, writer.path, EBADF);
  bool whole = settle(writer);
  if (whole) {
    if (exists == file_exists_t::replace) {
      if (std::rename(writer.temporary.c_str(), writer.path.c_str()) != 0) whole = fail(writer, writer.path, errno);
    } else if (const int error = rename_keeping(writer.temporary, writer.path); error != 0) {
      whole = error == EEXIST ? name_taken(writer) : fail(writer, writer.path, error);
    }
  }
  return conclude(writer, whole);
}

bool file_finish_numbered(file_writer_t& writer, int tries) {
  if (writer.fd < 0) return fail(writer, writer.path, EBADF);
  const std::string first = writer.path;
  bool whole = settle(writer);
  for (int number = 1; whole; ++number) {
    if (number > 1) writer.path = numbered_name(first, number);
    const int error = rename_keeping(writer.temporary, writer.path);
    if (error == 0) break;
    if (error != EEXIST) whole = fail(writer, writer.path, error);
    else if (number >= tries) whole = name_taken(writer);
  }
  return conclude(writer, whole);
}

void file_abandon(file_writer_t& writer) {
  if (writer.fd >= 0) close(writer.fd);
  writer.fd = -1;
  if (!writer.temporary.empty()) unlink(writer.temporary.c_str());
  writer.temporary.clear();
}

bool file_write_whole(const std::string& path, std::span<const uint8_t> bytes, std::string& problem,
                      file_exists_t exists) {
  file_writer_t writer;
  if (file_begin(writer, path) && file_write(writer, bytes) && file_finish(writer, exists)) return true;
  problem = writer.problem;
  return false;
}

bool file_write_whole(const std::string& path, std::string_view text, std::string& problem, file_exists_t exists) {
  return file_write_whole(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), problem,
                          exists);
}

folder_writer_t::~folder_writer_t() { folder_abandon(*this); }

bool folder_begin(folder_writer_t& writer, const std::string& path) {
  folder_abandon(writer);
  writer.problem.clear();
  writer.error_number = 0;
  writer.into_existing = false;
  // "out/" names the folder "out": its temporary folder is not "out/.tmp".
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  writer.path = target;
  if (target.empty()) return fail(writer, path, ENOENT);
  const auto taken = [&] {
    writer.problem = target + " already exists and is not an empty folder";
    writer.error_number = EEXIST;
    return false;
  };
  std::string pattern;
  struct stat status;
  if (stat(target.c_str(), &status) == 0) {
    std::vector<std::string> names;
    if (!S_ISDIR(status.st_mode)) return taken();
    if (!entries_of(target, names)) return fail(writer, target, errno);
    if (!names.empty()) return taken();
    // The folder itself may not be ours to replace ("." cannot be), so its
    // entries are made inside it and moved up.
    writer.into_existing = true;
    pattern = inside(target, ".unfinished.XXXXXX");
  } else if (errno != ENOENT) {
    return fail(writer, target, errno);
  } else if (lstat(target.c_str(), &status) == 0) {
    return taken();  // a link to nothing
  } else {
    const std::string above = folder_of(target);
    if (!make_folders_above(writer, above)) {
      folder_abandon(writer);
      return false;
    }
    pattern = inside(above, "." + name_of(target).substr(0, 200) + ".XXXXXX");
  }
  if (mkdtemp(pattern.data()) == nullptr) {
    fail(writer, target, errno);
    folder_abandon(writer);
    return false;
  }
  writer.temporary = pattern;
  return true;
}

bool folder_write(folder_writer_t& writer, const std::string& name, std::span<const uint8_t> bytes) {
  if (writer.temporary.empty() || !writer.problem.empty()) return false;
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    if (mkdir(inside(writer.temporary, name.substr(0, slash)).c_str(), 0777) != 0 && errno != EEXIST)
      return fail(writer, inside(writer.path, name.substr(0, slash)), errno);
  file_writer_t file;
  if (file_begin(file, inside(writer.temporary, name)) && file_write(file, bytes) && file_finish(file)) return true;
  return fail(writer, inside(writer.path, name), file.error_number);
}

bool folder_write(folder_writer_t& writer, const std::string& name, std::string_view text) {
  return folder_write(writer, name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool folder_finish(folder_writer_t& writer) {
  if (writer.temporary.empty()) fail(writer, writer.path, EBADF);
  if (writer.problem.empty() && writer.into_existing) {
    std::vector<std::string> names, moved;
    if (!entries_of(writer.temporary, names)) fail(writer, writer.path, errno);
    for (const std::string& name : names) {
      if (const int error = rename_keeping(inside(writer.temporary, name), inside(writer.path, name)); error != 0) {
        fail(writer, inside(writer.path, name), error);
        break;
      }
      moved.push_back(inside(writer.path, name));
    }
    if (!writer.problem.empty())
      for (const std::string& path : moved) remove_tree(path);
  } else if (writer.problem.empty()) {
    // mkdtemp made it for our eyes only (0700); in place it is a folder like any other.
    if (chmod(writer.temporary.c_str(), new_folder_mode()) != 0) fail(writer, writer.path, errno);
    else if (const int error = rename_keeping(writer.temporary, writer.path); error != 0)
      fail(writer, writer.path, error);
    else writer.temporary.clear();
  }
  if (!writer.problem.empty()) {
    folder_abandon(writer);
    return false;
  }
  if (!writer.temporary.empty()) rmdir(writer.temporary.c_str());
  writer.temporary.clear();
  writer.made_above.clear();
  sync_folder(writer.into_existing ? writer.path : folder_of(writer.path));
  return true;
}

void folder_abandon(folder_writer_t& writer) {
  if (!writer.temporary.empty()) remove_tree(writer.temporary);
  writer.temporary.clear();
  for (auto folder = writer.made_above.rbegin(); folder != writer.made_above.rend(); ++folder) rmdir(folder->c_str());
  writer.made_above.clear();
}

bool file_append_line(const std::string& path, std::string_view line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0666);
  if (fd < 0) return false;
  struct stat status;
  std::string text(line);
  text += '\n';
  const bool written = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                       write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr);
  close(fd);
  return written;
}

bool file_read_whole(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, std::string& problem,
                     bool* missing) {
  return read_whole(path, limit, bytes, problem, missing);
}

bool file_read_whole(const std::string& path, uint64_t limit, std::string& text, std::string& problem,
                     bool* missing) {
  return read_whole(path, limit, text, problem, missing);
}

bool file_read_start(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, std::string& problem,
                     bool* missing) {
  return read_whole(path, limit, bytes, problem, missing, true);
}

file_reader_t::~file_reader_t() {
  if (fd >= 0) close(fd);
}

bool file_open_read(file_reader_t& reader, const std::string& path, uint64_t limit, std::string& problem) {
  if (reader.fd >= 0) close(reader.fd);
  reader.path = path;
  reader.limit = limit;
  reader.offset = 0;
  struct stat status;
  reader.fd = open_plain(path, limit, false, status, problem, nullptr);
  return reader.fd >= 0;
}

int64_t file_read_some(file_reader_t& reader, uint8_t* bytes, size_t size, std::string& problem) {
  // One byte past the limit tells a file that grew too large.
  size = static_cast<size_t>(std::min<uint64_t>(size, reader.limit + 1 - std::min(reader.offset, reader.limit + 1)));
  for (;;) {
    const ssize_t got = size == 0 ? 0 : read(reader.fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = "cannot read " + reader.path + ": " + why(errno);
      return -1;
    }
    reader.offset += static_cast<uint64_t>(got);
    if (reader.offset > reader.limit) {
      problem = too_large(reader.path, reader.limit);
      return -1;
    }
    return got;
  }
}

bool file_rewind(file_reader_t& reader, std::string& problem) {
  if (lseek(reader.fd, 0, SEEK_SET) != 0) {
    problem = "cannot read " + reader.path + ": " + why(errno);
    return false;
  }
  reader.offset = 0;
  return true;
}

std::string file_size_text(uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (10u << 20)) return std::to_string((bytes + (1u << 19)) >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  if (bytes >= (10u << 10)) return std::to_string((bytes + (1u << 9)) >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
