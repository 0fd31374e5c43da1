// Placeholder of the web front end, to be replaced: it only proves that the
// core links and runs as WebAssembly. qvweb_run creates a host over a ROM
// given as bytes and runs a few ticks; main does so on a ROM of one script
// made here.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"
#include "host/bstream.h"
#include "host/qvlua.h"
#include "rom/qvrom.h"

extern "C" {

// Creates a host over the ROM file's bytes (copied), runs `ticks` ticks 1/60 s
// apart and ends the game. 0 on success, else qvrom_init's or qvlua_create's
// code, or 1 when a tick reported a script error.
EMSCRIPTEN_KEEPALIVE int qvweb_run(const uint8_t* bytes, size_t size, int ticks) {
  qvrom_t rom{};
  int result = qvrom_init(&rom, const_cast<uint8_t*>(bytes), size, QVROM_COPY_DATA);
  if (result != QVROM_OK) {
    std::printf("qvweb: the ROM does not open: %s\n", qvrom_error_message(result));
    return result;
  }
  bk_sound_init();
  bk_sprite_init();
  qvlua_t host{};
  result = qvlua_create(&host, &rom, 0);
  if (result != 0) {
    const char* error = qvlua_create_error();
    std::printf("qvweb: the game does not start: %s\n", error ? error : "?");
  } else {
    for (int tick = 1; tick <= ticks; ++tick) qvlua_tick(&host, tick * int64_t{16667});
    const char* error = qvlua_last_error(&host);
    if (error != nullptr) {
      std::printf("qvweb: script error: %s\n", error);
      result = 1;
    }
    qvlua_destroy(&host);
  }
  qvrom_destroy(&rom);
  return result;
}

}  // extern "C"

namespace {

// One uncompressed tar member, padded to whole blocks.
void append_member(std::vector<uint8_t>& archive, const char* name, const std::vector<uint8_t>& contents) {
  uint8_t header[512] = {};
  std::memcpy(header, name, std::strlen(name));
  std::memcpy(header + 100, "0000644", 8);
  std::memcpy(header + 108, "0000000", 8);
  std::memcpy(header + 116, "0000000", 8);
  std::snprintf(reinterpret_cast<char*>(header + 124), 12, "%011o", static_cast<unsigned>(contents.size()));
  std::memcpy(header + 136, "00000000000", 12);
  header[156] = '0';
  std::memset(header + 148, ' ', 8);
  unsigned checksum = 0;
  for (uint8_t byte : header) checksum += byte;
  std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", checksum);
  archive.insert(archive.end(), header, header + 512);
  archive.insert(archive.end(), contents.begin(), contents.end());
  archive.resize(archive.size() + (512 - contents.size() % 512) % 512, 0);
}

}  // namespace

int main() {
  const char* script =
      "local ticks = 0\n"
      "return function()\n"
      "  ticks = ticks + 1\n"
      "  if ticks == 3 then print('qvweb: ' .. ticks .. ' ticks, ' .. _VERSION) end\n"
      "end\n";
  std::vector<uint8_t> stream;
  if (!bswrite(script, stream)) return 2;
  std::vector<uint8_t> archive;
  append_member(archive, "main.bs", stream);
  archive.resize(archive.size() + 1024, 0);
  int result = qvweb_run(archive.data(), archive.size(), 3);
  std::printf("qvweb: %s\n", result == 0 ? "ok" : "failed");
  return result;
}
