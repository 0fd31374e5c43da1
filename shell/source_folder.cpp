// A game folder as a ROM for the player, and the change detector of --watch.
#include "shell/source_folder.h"

#include <dlfcn.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "formats/pack.h"
#include "platform/platform.h"
#include "shell/commands.h"
#include "shell/error_screen.h"
#include "shell/shell.h"
#include "shell/window_side.h"

namespace fs = std::filesystem;

namespace {

std::thread pack_thread;
std::atomic<bool> pack_cancel = false;

// The converter of sounds in any WAV format, once the sound module gave it.
pack_sound_reader_t sound_reader = nullptr;

// A folder's WAV file, as qvr pack reads it: the first loads the sound module
// (libsndfile and libsamplerate are loaded only then).
bool read_sound(std::span<const uint8_t> wav, uint64_t limit, const std::atomic<bool>* cancel,
                std::vector<uint8_t>& snd, std::string& note, std::string& problem) {
  if (sound_reader == nullptr) {
    void* module = shell_load_module("qvplay_sound.so", false, problem);
    if (module == nullptr) return false;
    const auto* reader = static_cast<const pack_sound_reader_t*>(dlsym(module, "qvplay_sound_reader"));
    if (reader == nullptr) {
      problem = "the sound module has no qvplay_sound_reader";
      return false;
    }
    sound_reader = *reader;
  }
  return sound_reader(wav, limit, cancel, snd, note, problem);
}

fs::path without_trailing_separator(const fs::path& folder) {
  fs::path path = folder.lexically_normal();
  return path.has_filename() ? path : path.parent_path();
}

}  // namespace

void source_folder_use_sound_reader(pack_sound_reader_t reader) { sound_reader = reader; }

std::string source_folder_rom_name(const fs::path& folder) {
  return without_trailing_separator(folder).filename().string() + ".qvr";
}

int source_folder_open(qvrom_t* rom, const fs::path& folder, std::vector<uint8_t>& image, std::string& problem,
                       const std::atomic<bool>* cancel) {
  std::vector<uint8_t>& packed = image;
  packed.clear();
  std::vector<std::string> problems;
  // The archive goes to the player as it is: compressing it only to
  // decompress it again would cost most of the start.
  pack_options_t options;
  options.read_sound = read_sound;  // sounds of any WAV format, as qvr pack takes them
  options.cancel = cancel;
  if (!pack_folder_tar(folder, options, packed, problems)) {
    // "/home/me/games/eggcatch/pic.png: ..." reads as "eggcatch/pic.png: ...".
    std::string prefix = without_trailing_separator(folder).parent_path().string();
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    problem.clear();
    for (std::string line : problems) {
      if (!prefix.empty() && line.starts_with(prefix)) line.erase(0, prefix.size());
      if (!problem.empty()) problem += '\n';
      problem += line;
    }
    return QVROM_INVALID;
  }
  int result = qvrom_init(rom, packed.data(), packed.size(), 0);
  if (result != QVROM_OK) problem = qvrom_explain(packed);
  return result;
}

void stop_packing() {
  if (!pack_thread.joinable()) return;
  pack_cancel = true;
  pack_thread.join();
}

int source_folder_open_answering(qvrom_t* rom, const fs::path& folder, std::vector<uint8_t>& image,
                                 std::string& problem) {
  if (headless() || player_screen.pixels == nullptr) return source_folder_open(rom, folder, image, problem);
  std::atomic<bool> done = false;
  int result = QVROM_INVALID;
  pack_cancel = false;
  pack_thread = std::thread([&] {
    result = source_folder_open(rom, folder, image, problem, &pack_cancel);
    done = true;
  });
  const int64_t started = qvlua_steady_us();
  int64_t next_screen = started + 500'000;
  bool cancelled = false;
  while (!done) {
    platform_read_buttons();  // a sample's wait, and the window's events
    if (command_take(command_t::back)) {
      cancelled = true;
      break;
    }
    if (const int64_t now = qvlua_steady_us(); now >= next_screen) {
      const int seconds = static_cast<int>((now - started) / 1'000'000);
      draw_start_error("Packing the game's folder (sounds in other formats take a while to convert)" +
                           (seconds > 0 ? ": " + std::to_string(seconds) + " s" : std::string()),
                       "Escape stops the packing.", "Starting:");
      next_screen = now + 1'000'000;
    }
  }
  stop_packing();
  if (!cancelled) return result;
  if (result == QVROM_OK) qvrom_destroy(rom);
  std::fprintf(stderr, "qvplay: packing %s stopped\n", folder.c_str());
  return PACK_CANCELLED;
}

void source_watch_t::start(const fs::path& watched, uint32_t now_ms) {
  folder = watched;
  stamp = pack_sources_stamp(folder);
  last_look_ms = now_ms;
}

bool source_watch_t::changed(uint32_t now_ms) {
  if (now_ms - last_look_ms < interval_ms) return false;
  last_look_ms = now_ms;
  std::string now = pack_sources_stamp(folder);
  if (now == stamp) return false;
  stamp = std::move(now);
  return true;
}
