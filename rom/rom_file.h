// Reading a ROM file: libbz2's file reader fills the ROM image buffer, which
// the container then opens in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rom/qvrom.h"

// The image buffer holds this much before it has to grow.
constexpr size_t QVROM_IMAGE_SIZE = 0x400000;

// A ROM image read from a file: memory that is not filled before it is
// written, and grows in place (large blocks are remapped, not copied), so
// reading an image costs little more than the image itself.
struct rom_image_t {
  uint8_t* bytes = nullptr;
  size_t length = 0;    // bytes read into it
  size_t capacity = 0;  // bytes it can hold

  rom_image_t() = default;
  rom_image_t(const rom_image_t&) = delete;
  rom_image_t& operator=(const rom_image_t&) = delete;
  ~rom_image_t() { std::free(bytes); }

  uint8_t* data() { return bytes; }
  const uint8_t* data() const { return bytes; }
  size_t size() const { return length; }
  // Room for `more` bytes after the `length` read so far, growing to at
  // least twice the capacity. False when the memory is not there.
  bool reserve_more(size_t more);
};

struct qvrom_load_t {
  bool file_opened = false;  // false: the file could not be opened for reading
  size_t size = 0;           // uncompressed bytes read into the image buffer
  int result = QVROM_INVALID;  // qvrom_init's code once the file was read
  // Plain words on what went wrong reading or opening the file. A read error
  // ends the read and keeps what was read, so this can be set even when the
  // image still opened.
  std::string problem;
};

// Reads the bzip2-compressed file at `path` into `image` (its first
// QVROM_IMAGE_SIZE bytes, then twice as many as needed, never more than
// QVROM_IMAGE_LIMIT) and
// opens `rom` on it with flags 0. A file of several concatenated bzip2 streams
// is read whole; a file that is not bzip2 reads as 0 bytes. When `result` is
// 0 the handle borrows `image`, which must not change until qvrom_destroy.
qvrom_load_t qvrom_load_file(qvrom_t* rom, const char* path, rom_image_t& image);

// Told now and then while a ROM is read (each QVROM_PROGRESS_STEP bytes of
// image): how many of the file's compressed bytes are read so far.
constexpr size_t QVROM_PROGRESS_STEP = 1u << 20;
struct qvrom_progress_t {
  void (*call)(void* context, size_t read) = nullptr;
  void* context = nullptr;
};

// The same from a file already open (the web page reads its bytes through
// fmemopen); `file` stays open.
qvrom_load_t qvrom_load_stream(qvrom_t* rom, FILE* file, rom_image_t& image, const qvrom_progress_t& progress = {});
