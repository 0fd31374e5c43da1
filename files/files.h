// The files the programs write and read. A written file is whole or not
// there: its bytes go to a temporary file made afresh beside it (never through
// a name that exists, nor through a link), which replaces it only once it is
// complete and on the disk; a failure leaves the previous file untouched. A
// read file is a regular file of a size the reader accepts: never a device, a
// FIFO that would block, or gigabytes that would be held in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A file being written. Until file_finish it is a temporary file in the
// destination's folder; a writer dropped unfinished removes it.
struct file_writer_t {
  std::string path;       // the destination
  std::string temporary;  // the temporary file, "" once it is gone
  int fd = -1;
  uint64_t size = 0;      // bytes written so far
  std::string problem;    // the first failure: "cannot write PATH: why"
  int error_number = 0;   // its errno (EEXIST: file_finish found the name taken)

  file_writer_t() = default;
  file_writer_t(const file_writer_t&) = delete;
  file_writer_t& operator=(const file_writer_t&) = delete;
  ~file_writer_t();
};

// Starts writing `path` (its folder must exist). False, with `problem`, when
// the temporary file cannot be made.
bool file_begin(file_writer_t& writer, const std::string& path);
// Appends `bytes`; once a write failed, every later call is false too.
bool file_write(file_writer_t& writer, std::span<const uint8_t> bytes);
bool file_write(file_writer_t& writer, std::string_view text);
// Writes `bytes` at `offset` of what was written (a header filled in at the end).
bool file_write_at(file_writer_t& writer, uint64_t offset, std::span<const uint8_t> bytes);

// What file_finish does when the destination exists.
enum class file_exists_t {
  replace,  // the new file takes its place (a link there is replaced, never followed)
  keep,     // the existing file stays and file_finish fails with EEXIST
};
// Puts the finished file on the disk under its name, with the mode the user's
// umask gives new files. False, with `problem`, when anything failed: then
// the destination is as it was and the temporary file is gone.
bool file_finish(file_writer_t& writer, file_exists_t exists = file_exists_t::replace);
// As file_finish keeping an existing file, but a taken name is no failure:
// the next is tried, with "-2", "-3", ... before the extension ("shot.png",
// "shot-2.png"), up to `tries` names. `writer.path` becomes the name the file
// got. For files named after the second they were made in.
bool file_finish_numbered(file_writer_t& writer, int tries = 1000);
// Gives up the file: the temporary file is removed, the destination untouched.
void file_abandon(file_writer_t& writer);

// A whole file at once, as file_begin, file_write and file_finish.
bool file_write_whole(const std::string& path, std::span<const uint8_t> bytes, std::string& problem,
                      file_exists_t exists = file_exists_t::replace);
bool file_write_whole(const std::string& path, std::string_view text, std::string& problem,
                      file_exists_t exists = file_exists_t::replace);

// A folder being made whole or not at all. Until folder_finish its entries
// are made in a temporary folder of our own (mkdtemp: nobody else can put
// anything in it), beside the destination, or inside it when the destination
// is an existing empty folder (".", or one made for the purpose), whose
// entries it then receives one by one. A writer dropped unfinished removes
// whatever it made.
struct folder_writer_t {
  std::string path;                     // the destination
  std::string temporary;                // where the entries are made, "" once gone
  bool into_existing = false;           // the destination is an existing empty folder
  std::vector<std::string> made_above;  // missing folders above the destination made for it, outermost first
  std::string problem;                  // the first failure
  int error_number = 0;

  folder_writer_t() = default;
  folder_writer_t(const folder_writer_t&) = delete;
  folder_writer_t& operator=(const folder_writer_t&) = delete;
  ~folder_writer_t();
};

// Starts making the folder `path` (missing folders above it are made too),
// which must be missing or an empty folder. False, with `problem` ("PATH
// already exists and is not an empty folder", or "cannot write PATH: why").
bool folder_begin(folder_writer_t& writer, const std::string& path);
// Writes the file `name` ("sub/a.png": its folders are made) in the folder
// being made; once a write failed, every later call is false too.
bool folder_write(folder_writer_t& writer, const std::string& name, std::span<const uint8_t> bytes);
bool folder_write(folder_writer_t& writer, const std::string& name, std::string_view text);
// Puts the folder (or, into an existing one, its entries) in place, with the
// mode the user's umask gives new folders. False, with `problem`, when
// anything failed: then nothing that was made is left.
bool folder_finish(folder_writer_t& writer);
// Gives up the folder: whatever was made for it is removed.
void folder_abandon(folder_writer_t& writer);

// Appends a line to a log file, made when missing; a log that is a link or
// not a regular file is left alone. False when nothing was written.
bool file_append_line(const std::string& path, std::string_view line);

// Reads the regular file at `path` whole when it holds at most `limit` bytes.
// False, with `problem` ("cannot read PATH: why", or what is wrong with it),
// for a file that is missing, not a regular file, or larger than `limit`.
// A missing file also sets `missing`, when given.
bool file_read_whole(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, std::string& problem,
                     bool* missing = nullptr);
bool file_read_whole(const std::string& path, uint64_t limit, std::string& text, std::string& problem,
                     bool* missing = nullptr);

// Reads at most `limit` bytes from the start of the regular file at `path`
// (a longer file is not refused: what follows is left unread).
bool file_read_start(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, std::string& problem,
                     bool* missing = nullptr);

// A regular file read a piece at a time, as file_read_whole would read it
// whole: refused when it is missing, not a regular file or larger than its
// limit, and a problem when it grows past the limit while it is read.
struct file_reader_t {
  std::string path;
  uint64_t limit = 0;
  uint64_t offset = 0;  // bytes read so far
  int fd = -1;

  file_reader_t() = default;
  file_reader_t(const file_reader_t&) = delete;
  file_reader_t& operator=(const file_reader_t&) = delete;
  ~file_reader_t();
};

// Opens the file at `path`; false with `problem` as file_read_whole says it.
bool file_open_read(file_reader_t& reader, const std::string& path, uint64_t limit, std::string& problem);
// Reads up to `size` bytes from where the last read ended: how many (0 at
// the end), or -1 with `problem` (a failed read, or a file grown past the limit).
int64_t file_read_some(file_reader_t& reader, uint8_t* bytes, size_t size, std::string& problem);
// Back to the file's first byte.
bool file_rewind(file_reader_t& reader, std::string& problem);

// "12 MiB", "700 KiB", "93 bytes": a size as people read it.
std::string file_size_text(uint64_t bytes);
