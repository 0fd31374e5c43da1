// A game folder as a ROM for the player, and the change detector of --watch.
#include "shell/source_folder.h"

#include <vector>

#include "tools/pack.h"
#include "tools/wav_convert.h"

namespace fs = std::filesystem;

namespace {

fs::path without_trailing_separator(const fs::path& folder) {
  fs::path path = folder.lexically_normal();
  return path.has_filename() ? path : path.parent_path();
}

}  // namespace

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
  options.read_sound = wav_convert;  // sounds of any WAV format, as qvr pack takes them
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
