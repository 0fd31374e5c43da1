// ROM container: identifies and decompresses the image, validates its tar
// layout once, and finds or walks members without further bounds checks.
#include "rom/qvrom.h"

#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t BLOCK = 512;
constexpr size_t NAME_FIELD = 100;
constexpr size_t SIZE_FIELD_OFFSET = 124;
constexpr size_t TYPE_FLAG_OFFSET = 156;
constexpr size_t USER1_OFFSET = 260;
constexpr size_t USER2_OFFSET = 264;

// ---------------------------------------------------------------- decompressors

int identify_bzip2(const uint8_t* buffer, size_t size) {
  if (size >= 4 && buffer[0] == 'B' && buffer[1] == 'Z' && buffer[2] == 'h' && buffer[3] >= '0' &&
      buffer[3] <= '9')
    return 0;
  return -1;
}

void* bzalloc(void*, int items, int size) {
  return std::malloc(static_cast<size_t>(items) * static_cast<size_t>(size));
}

void bzfree(void*, void* address) { std::free(address); }

// One pass into a buffer that grows as the output does (large blocks grow in
// place), up to the image limit: a few hundred bytes can expand to gigabytes.
int decompress_bzip2(uint8_t** out, size_t* out_size, const uint8_t* buffer, size_t size) {
  if (size > UINT32_MAX) return -1;
  bz_stream stream{};
  stream.bzalloc = bzalloc;
  stream.bzfree = bzfree;
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return -1;

  // One spare byte so an empty stream still gets a real allocation.
  size_t capacity = std::min<size_t>(std::max<size_t>(size * 4, 65536), QVROM_IMAGE_LIMIT + 1);
  auto* output = static_cast<uint8_t*>(std::malloc(capacity));
  size_t length = 0;
  int status = output != nullptr ? 0 : -2;
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(buffer));
  stream.avail_in = static_cast<unsigned>(size);
  while (status == 0) {
    if (length == capacity) {
      if (capacity > QVROM_IMAGE_LIMIT) {
        status = -2;
        break;
      }
      size_t grown = std::min(capacity * 2, QVROM_IMAGE_LIMIT + 1);
      auto* larger = static_cast<uint8_t*>(std::realloc(output, grown));
      if (larger == nullptr) {
        status = -2;
        break;
      }
      output = larger;
      capacity = grown;
    }
    const size_t room = std::min<size_t>(capacity - length, UINT32_MAX);
    stream.next_out = reinterpret_cast<char*>(output + length);
    stream.avail_out = static_cast<unsigned>(room);
    int result = BZ2_bzDecompress(&stream);
    const size_t produced = room - stream.avail_out;
    length += produced;
    if (result == BZ_STREAM_END) break;
    // The library answers OK without progress when the input ends before the
    // stream does; a truncated stream must fail, not spin.
    if (result != BZ_OK || (stream.avail_in == 0 && produced == 0)) status = -1;
  }
  BZ2_bzDecompressEnd(&stream);
  if (status == 0 && length > QVROM_IMAGE_LIMIT) status = -2;
  if (status != 0) {
    std::free(output);
    return status;
  }
  *out = output;
  *out_size = length;
  return 0;
}

int identify_uncompressed(const uint8_t*, size_t) { return 0; }

int inflate_uncompressed(uint8_t** out, size_t* out_size, const uint8_t* buffer, size_t size) {
  *out = const_cast<uint8_t*>(buffer);
  *out_size = size;
  return 0;
}

struct decompressor_t {
  int (*identify)(const uint8_t* buffer, size_t size);
  int (*inflate)(uint8_t** out, size_t* out_size, const uint8_t* buffer, size_t size);
};

constexpr decompressor_t decompress[] = {
    {identify_bzip2, decompress_bzip2},
    {identify_uncompressed, inflate_uncompressed},
};

// ---------------------------------------------------------------- tar, V7 headers

struct size_field_t {
  bool terminated;  // the number ended at a NUL (an empty field counts)
  bool space_ended; // digits ended by a space, as bsdtar writes them
  bool negative;
  uint64_t value;   // saturates far above any size that fits a buffer
};

bool is_blank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The size field read the way strtol(text, &end, 8) reads it: leading blanks,
// an optional sign, octal digits, and the end at the first other character;
// with no digits the end is the field's start. Never reads past `end`, where
// a number still running counts as unterminated.
size_field_t parse_size(const uint8_t* header, const uint8_t* end) {
  const uint8_t* start = header + SIZE_FIELD_OFFSET;
  const uint8_t* p = start;
  while (p < end && is_blank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const uint8_t* digits = p;
  uint64_t value = 0;
  while (p < end && *p >= '0' && *p <= '7') {
    value = value > (UINT64_MAX >> 4) ? UINT64_MAX >> 1 : value * 8 + (*p - '0');
    ++p;
  }
  bool has_digits = p != digits;
  if (!has_digits) p = start;
  bool terminated = p < end && *p == 0;
  bool space_ended = has_digits && p < end && *p == ' ';
  return {terminated, space_ended, negative && value != 0, value};
}

// Length of the name field's text: up to its first NUL, at most 100 bytes.
size_t name_length(const uint8_t* header) {
  const void* nul = std::memchr(header, 0, NAME_FIELD);
  return nul ? static_cast<const uint8_t*>(nul) - header : NAME_FIELD;
}

// Bytes from one header to the next: the header and its contents in whole blocks.
uint64_t member_span(uint64_t size) { return BLOCK * (1 + (size + BLOCK - 1) / BLOCK); }

std::string hex_offset(size_t offset) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%zx", offset);
  return text;
}

// The validation. Returns 0 or -1; on -1, `why` (when given) says what failed.
// Everything the walks below read lies inside an archive that passes.
int check_tar_v7(const uint8_t* buffer, size_t size, std::string* why) {
  auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return -1;
  };
  if (size < BLOCK || size % BLOCK != 0)
    return fail("the archive is " + std::to_string(size) +
                " bytes long, which is not a whole number of 512-byte blocks (at least one)");
  const uint8_t* end = buffer + size;
  const size_t last = size - BLOCK;

  size_t current = 0;
  while (buffer[current] != 0) {
    const uint8_t* header = buffer + current;
    std::string where = "the header at offset " + hex_offset(current);
    size_field_t field = parse_size(header, end);
    if (!field.terminated) {
      std::string reason = where + " has a size field that does not end in NUL";
      if (field.space_ended)
        reason += " (it ends in a space, as bsdtar writes by default; GNU tar, or"
                  " `bsdtar --format gnutar`, writes archives the player reads)";
      return fail(reason);
    }
    if (field.negative) return fail(where + " has a negative size");
    size_t length = name_length(header);
    for (size_t i = 0; i < length; ++i)
      if (header[i] < 32 || header[i] > 127)
        return fail(where + " has a name with byte " + std::to_string(header[i]) + " at position " +
                    std::to_string(i) + "; names must be printable ASCII");
    // Compare before adding, so a huge size cannot wrap around.
    if (field.value > last - current || member_span(field.value) > last - current)
      return fail(where + " has a size of " + std::to_string(field.value) +
                  " bytes, which runs past the end of the archive (or leaves no end blocks)");
    current += member_span(field.value);
  }
  if (current >= last)
    return fail("the archive has no end-of-archive blocks after its last member (at offset " +
                hex_offset(current) + ")");
  for (size_t i = current; i < last; ++i)
    if (buffer[i] != 0)
      return fail("the end of the archive, from offset " + hex_offset(current) +
                  ", holds a non-zero byte at offset " + hex_offset(i));
  return 0;
}

int identify_tar_v7(const uint8_t* buffer, size_t size) { return check_tar_v7(buffer, size, nullptr); }

// The walk shared by init, find and iterate; the validation made it safe.
template <typename Visit>
void walk_tar_v7(qvrom_t* rom, Visit visit) {
  uint8_t* end = rom->data + rom->size;
  uint8_t* header = rom->data;
  while (*header != 0) {
    qvrom_entry_t entry;
    entry.name = reinterpret_cast<const char*>(header);
    entry.data = header + BLOCK;
    entry.size = static_cast<uint32_t>(parse_size(header, end).value);
    entry.user1 = reinterpret_cast<uint32_t*>(header + USER1_OFFSET);
    entry.user2 = reinterpret_cast<uint32_t*>(header + USER2_OFFSET);
    if (!visit(entry, header)) return;
    header += member_span(entry.size);
  }
}

void init_tar_v7(qvrom_t* rom) {
  walk_tar_v7(rom, [](const qvrom_entry_t&, uint8_t* header) {
    std::memset(header + USER1_OFFSET, 0, 8);
    return true;
  });
}

int find_tar_v7(qvrom_entry_t* entry, qvrom_t* rom, const char* name) {
  // Compared within the 100-byte field, so a name that fills it is found too.
  size_t length = std::strlen(name);
  if (length > NAME_FIELD) return QVROM_NOT_FOUND;
  int result = QVROM_NOT_FOUND;
  walk_tar_v7(rom, [&](const qvrom_entry_t& candidate, uint8_t* header) {
    if (name_length(header) != length || std::memcmp(header, name, length) != 0) return true;
    *entry = candidate;
    result = QVROM_OK;
    return false;
  });
  return result;
}

void iterate_tar_v7(qvrom_t* rom, qvrom_callback_t callback) {
  walk_tar_v7(rom, [&](const qvrom_entry_t& entry, uint8_t*) { return callback(&entry, rom) != 0; });
}

void default_destroy(qvrom_t*) {}

}  // namespace

int qvrom_init(qvrom_t* rom, uint8_t* data, size_t size, uint32_t flags) {
  uint8_t* out = data;
  size_t out_size = size;
  for (const decompressor_t& row : decompress) {
    if (row.identify(data, size) != 0) continue;
    if (row.inflate(&out, &out_size, data, size) != 0) return QVROM_INVALID;
    break;
  }

  if (out != data) {
    flags |= QVROM_OWNS_DATA;
  } else if (flags & QVROM_COPY_DATA) {
    out = static_cast<uint8_t*>(std::malloc(size + 1));
    if (out == nullptr) return QVROM_OUT_OF_MEMORY;
    if (size > 0) std::memcpy(out, data, size);
    flags |= QVROM_OWNS_DATA;
  }
  bool allocated = out != data;

  // The handle's size is 32 bits wide.
  if (out_size > UINT32_MAX || identify_tar_v7(out, out_size) != 0) {
    if (allocated) std::free(out);
    return QVROM_INVALID;
  }

  rom->data = out;
  rom->size = static_cast<uint32_t>(out_size);
  rom->flags = flags;
  rom->destroy = default_destroy;
  rom->find = find_tar_v7;
  rom->iterate = iterate_tar_v7;
  init_tar_v7(rom);
  return QVROM_OK;
}

void qvrom_destroy(qvrom_t* rom) {
  rom->destroy(rom);
  if (rom->flags & QVROM_OWNS_DATA) std::free(rom->data);
  rom->data = nullptr;
  rom->size = 0;
  rom->destroy = nullptr;
  rom->find = nullptr;
}

const char* qvrom_error_message(int code) {
  switch (code) {
    case QVROM_OK: return "Ok";
    case QVROM_INVALID: return "Invalid ROM (corrupted file?)";
    case QVROM_OUT_OF_MEMORY: return "Out of memory";
    case QVROM_NOT_FOUND: return "Entry not found";
    default: return "Unknown error";
  }
}

std::string_view qvrom_entry_name(const qvrom_entry_t& entry) {
  return {entry.name, name_length(reinterpret_cast<const uint8_t*>(entry.name))};
}

bool qvrom_entry_is_extended_header(const qvrom_entry_t& entry) {
  // The name points at the header, a whole block inside the validated archive.
  char type = entry.name[TYPE_FLAG_OFFSET];
  return type == 'x' || type == 'g';
}

std::string qvrom_explain(std::span<const uint8_t> image) {
  if (identify_bzip2(image.data(), image.size()) == 0) {
    uint8_t* out = nullptr;
    size_t out_size = 0;
    int result = decompress_bzip2(&out, &out_size, image.data(), image.size());
    if (result == -2)
      return "the image is bzip2 data that decompresses to more than " +
             std::to_string(QVROM_IMAGE_LIMIT >> 20) + " MiB";
    if (result != 0) return "the image starts like bzip2 data (\"BZh\" and a digit) but does not decode";
    std::string why;
    if (check_tar_v7(out, out_size, &why) != 0) why = "inside its bzip2 layer, " + why;
    std::free(out);
    return why;
  }
  std::string why;
  check_tar_v7(image.data(), image.size(), &why);
  return why;
}

// libbz2 calls this on an internal inconsistency; the failing call then
// reports its own error, which the container turns into -1.
extern "C" void bz_internal_error(int) {}
