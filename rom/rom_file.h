// Reading a ROM file: libbz2's file reader fills the ROM image buffer, which
// the container then opens in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rom/qvrom.h"

// The image buffer holds this much before it has to grow.
constexpr size_t QVROM_IMAGE_SIZE = 0x400000;

struct qvrom_load_t {
  bool file_opened = false;  // false: the file could not be opened for reading
  size_t size = 0;           // uncompressed bytes read into the image buffer
  int result = QVROM_INVALID;  // qvrom_init's code once the file was read
  // Plain words on what went wrong reading or opening the file. A read error
  // ends the read and keeps what was read, so this can be set even when the
  // image still opened.
  std::string problem;
};

// Reads the bzip2-compressed file at `path` in 4096-byte reads into `image`
// (grown past QVROM_IMAGE_SIZE when needed, never past QVROM_IMAGE_LIMIT) and
// opens `rom` on it with flags 0. A file of several concatenated bzip2 streams
// is read whole; a file that is not bzip2 reads as 0 bytes. When `result` is
// 0 the handle borrows `image`, which must not change until qvrom_destroy.
qvrom_load_t qvrom_load_file(qvrom_t* rom, const char* path, std::vector<uint8_t>& image);
