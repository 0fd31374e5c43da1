// Compressed script streams: Lua source under a fixed prefix code of 64
// symbols (tokens, whitespace, an end code and literal runs), written by the
// packer and decoded for the host's loader (host/script_stream.h) and for qvr.
// No Lua here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Only named: bsread has lua_Reader's shape, so that lua_load can pull from it.
struct lua_State;

constexpr size_t BS_RUN_MAX = 512;

struct bsstate_t {
  const uint8_t* cursor;  // the byte holding the next unread bit
  const uint8_t* end;     // one past the stream's last byte: running into it ends the stream
  uint8_t mask;           // the next unread bit of *cursor
  bool ended;
  uint8_t buffer[BS_RUN_MAX];
};

// A reader over `size` bytes at `data`, or null when memory is exhausted.
// Release it with free().
bsstate_t* bsnew(const uint8_t* data, size_t size);
// Positions `state` at the first bit of the stream.
void bsinit(bsstate_t* state, const uint8_t* data, size_t size);
// lua_Reader: one piece per call; null with *size 0 at the end code or at the
// end of the data.
const char* bsread(lua_State* L, void* state, size_t* size);

// The stream that reads back as `text`. Text holding a zero byte cannot be
// written: returns false then.
bool bswrite(std::string_view text, std::vector<uint8_t>& out);
// The whole text of a stream, as the reader yields it (decoded at once).
std::string bsdecode(const uint8_t* data, size_t size);
// The same through the piece reader, one piece at a time.
std::string bsdecode_pieces(const uint8_t* data, size_t size);
// The whole text decoded at once into memory from malloc (release it with
// free()), its length in *length; null when the text would be longer than
// `limit` bytes or memory is exhausted.
char* bsdecode_bounded(const uint8_t* data, size_t size, size_t limit, size_t* length);
