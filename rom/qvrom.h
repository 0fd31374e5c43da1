// ROM container: a tar archive (Unix V7 headers), optionally one bzip2 stream,
// validated once and then searched or walked by member name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr uint32_t QVROM_COPY_DATA = 1;
constexpr uint32_t QVROM_OWNS_DATA = 0x10000;

// Uncompressed images larger than this are refused, however they are compressed.
constexpr size_t QVROM_IMAGE_LIMIT = 64u << 20;

constexpr int QVROM_OK = 0;
constexpr int QVROM_INVALID = -1;
constexpr int QVROM_OUT_OF_MEMORY = -2;
constexpr int QVROM_NOT_FOUND = -3;

struct qvrom_t;

// One member. Every pointer points into the archive buffer and stays valid
// until the handle is destroyed.
struct qvrom_entry_t {
  const char* name;     // the member's header; the name field is 100 bytes, NUL-terminated when shorter
  const uint8_t* data;  // contents, not terminated
  uint32_t size;
  uint32_t* user1;      // header bytes 260..263, zeroed by qvrom_init, free for the caller
  uint32_t* user2;      // header bytes 264..267
};

using qvrom_callback_t = int (*)(const qvrom_entry_t* entry, qvrom_t* rom);

struct qvrom_t {
  uint8_t* data;
  uint32_t size;
  uint32_t flags;
  void (*destroy)(qvrom_t* rom);
  int (*find)(qvrom_entry_t* entry, qvrom_t* rom, const char* name);
  // Calls back once per member in archive order; stops when the callback returns 0.
  void (*iterate)(qvrom_t* rom, qvrom_callback_t callback);
};

// Opens `rom` on `size` bytes at `data`. Returns 0, or -1 / -2 with `rom` untouched.
// With flags 0 an uncompressed archive is used in place, and bytes 260..267 of
// each of its headers are zeroed: the buffer must be writable and outlive the handle.
int qvrom_init(qvrom_t* rom, uint8_t* data, size_t size, uint32_t flags);
void qvrom_destroy(qvrom_t* rom);
const char* qvrom_error_message(int code);

// The member's name without running into the fields behind a 100-byte name.
std::string_view qvrom_entry_name(const qvrom_entry_t& entry);

// True for a pax extended header: a member that POSIX tar writes to hold
// attributes of the member after it (type flag 'x') or of the whole archive
// ('g'), under a made-up name such as "./PaxHeaders/main.bs". The player
// finds members by name and never asks for one of these; the container still
// walks and finds them like any other member.
bool qvrom_entry_is_extended_header(const qvrom_entry_t& entry);

// For authoring tools: why `qvrom_init` refuses these bytes, in plain words
// (which header, at what offset, and what is wrong); empty when it would open them.
std::string qvrom_explain(std::span<const uint8_t> image);

extern "C" void bz_internal_error(int errcode);
