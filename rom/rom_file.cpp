// Reading a ROM file through libbz2's file reader into the ROM image buffer.
#include "rom/rom_file.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

constexpr size_t READ_CHUNK = 65536;

struct file_closer {
  void operator()(FILE* file) const { std::fclose(file); }
};

const char* bzip2_problem(int error) {
  switch (error) {
    case BZ_DATA_ERROR_MAGIC: return "the file is not bzip2-compressed (a ROM file is a tar archive compressed with bzip2)";
    case BZ_UNEXPECTED_EOF: return "the bzip2 data ends early (the file is truncated)";
    case BZ_DATA_ERROR: return "the bzip2 data is damaged (a checksum or block does not match)";
    case BZ_MEM_ERROR: return "out of memory while decompressing";
    case BZ_IO_ERROR: return "the file could not be read";
    default: return "the bzip2 reader failed";
  }
}

// Appends `chunk` to the image, growing it up to the limit. False when the
// image would pass the limit or the memory is not there.
bool append(rom_image_t& image, const uint8_t* chunk, size_t length) {
  if (image.length + length > QVROM_IMAGE_LIMIT || !image.reserve_more(length)) return false;
  std::memcpy(image.bytes + image.length, chunk, length);
  image.length += length;
  return true;
}

// True when nothing but the end of the file follows.
bool at_end(FILE* file) {
  int c = std::fgetc(file);
  if (c == EOF) return true;
  std::ungetc(c, file);
  return false;
}

}  // namespace

qvrom_load_t qvrom_load_file(qvrom_t* rom, const char* path, rom_image_t& image) {
  qvrom_load_t load;
  std::unique_ptr<FILE, file_closer> file(std::fopen(path, "rb"));
  if (!file) {
    load.problem = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return load;
  }
  struct stat status;
  if (fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
    load.problem = std::string("cannot read ") + path + ": it is a directory";
    return load;
  }
  return qvrom_load_stream(rom, file.get(), image);
}

qvrom_load_t qvrom_load_stream(qvrom_t* rom, FILE* file, rom_image_t& image, const qvrom_progress_t& progress) {
  qvrom_load_t load;
  load.file_opened = true;
  image.length = 0;
  size_t told = 0;  // the image's length when progress last heard of it

  // Several concatenated bzip2 streams, as parallel compressors write, are
  // read one after another, carrying over what the reader held of the next.
  std::array<uint8_t, READ_CHUNK> chunk;
  std::array<char, BZ_MAX_UNUSED> carried;
  int carried_length = 0;
  for (int stream_index = 0;; ++stream_index) {
    int error = BZ_OK;
    BZFILE* reader = BZ2_bzReadOpen(&error, file, 0, 0, carried.data(), carried_length);
    if (reader == nullptr || error != BZ_OK) {
      if (reader) BZ2_bzReadClose(&error, reader);
      load.problem = bzip2_problem(error);
      break;
    }
    bool read_any = false;
    while (error == BZ_OK) {
      int length = BZ2_bzRead(&error, reader, chunk.data(), static_cast<int>(chunk.size()));
      if ((error == BZ_OK || error == BZ_STREAM_END) && length > 0) {
        read_any = true;
        if (!append(image, chunk.data(), static_cast<size_t>(length))) {
          load.size = image.length;
          load.problem = image.length + static_cast<size_t>(length) > QVROM_IMAGE_LIMIT
                             ? "the uncompressed image is larger than " + std::to_string(QVROM_IMAGE_LIMIT >> 20) +
                                   " MiB"
                             : std::string("out of memory reading the image");
          BZ2_bzReadClose(&error, reader);
          return load;
        }
        if (progress.call != nullptr && image.length - told >= QVROM_PROGRESS_STEP) {
          told = image.length;
          progress.call(progress.context, static_cast<size_t>(std::ftell(file)));
        }
      }
    }
    bool stream_ended = error == BZ_STREAM_END;
    // Data that is not bzip2 behind the last stream is ignored, as bzip2 -d ignores it.
    if (!stream_ended && !(stream_index > 0 && !read_any && error == BZ_DATA_ERROR_MAGIC))
      load.problem = bzip2_problem(error);
    if (stream_ended) {
      void* unused = nullptr;
      BZ2_bzReadGetUnused(&error, reader, &unused, &carried_length);
      if (error == BZ_OK) std::memcpy(carried.data(), unused, static_cast<size_t>(carried_length));
      else carried_length = 0;
    }
    BZ2_bzReadClose(&error, reader);
    if (!stream_ended || (carried_length == 0 && at_end(file))) break;
  }

  load.size = image.length;
  load.result = qvrom_init(rom, image.data(), load.size, 0);
  if (load.result != QVROM_OK && load.problem.empty())
    load.problem = qvrom_explain({image.data(), load.size});
  return load;
}

bool rom_image_t::reserve_more(size_t more) {
  if (capacity - length >= more) return true;
  size_t wanted = std::max({capacity * 2, length + more, QVROM_IMAGE_SIZE});
  auto* grown = static_cast<uint8_t*>(std::realloc(bytes, wanted));
  if (grown == nullptr) return false;
  bytes = grown;
  capacity = wanted;
  return true;
}
