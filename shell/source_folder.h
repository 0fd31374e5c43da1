// Running a game from its source folder: packing it in memory as `qvr pack`
// does, the name its values are kept under, and noticing when it changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/pack.h"
#include "rom/qvrom.h"

// The ROM file name a game folder stands for: "NAME.qvr" for games/NAME/
// (a trailing "/" allowed), so its values go to high/NAME.sco.
std::string source_folder_rom_name(const std::filesystem::path& folder);

// Packs `folder` into `image` (a tar archive, uncompressed) and opens `rom`
// on it; the image must outlive the handle. Sounds of any WAV format are
// taken as qvr pack takes them (formats/wav_convert.h), by the player's
// sound module, qvplay_sound.so, loaded the first time a WAV file is read;
// one that cannot be loaded is that file's problem.
// On failure returns QVROM_INVALID (or the container's code) with `problem`
// naming every file at fault, paths shown from the folder's own name on.
// Packing checks `cancel` (when given) as it goes and stops soon after it is
// set, with a problem saying so.
int source_folder_open(qvrom_t* rom, const std::filesystem::path& folder, std::vector<uint8_t>& image,
                       std::string& problem, const std::atomic<bool>* cancel = nullptr);

// The sound reader in place of the sound module's, for a program that links
// the converter itself (the tests).
void source_folder_use_sound_reader(pack_sound_reader_t reader);

// The same while the window answers: the folder is packed on a worker thread
// while the player shows that it packs (after half a second) and Escape or a
// closed window stops it; PACK_CANCELLED when it was stopped. A headless run
// packs at once.
constexpr int PACK_CANCELLED = 1;
int source_folder_open_answering(qvrom_t* rom, const std::filesystem::path& folder, std::vector<uint8_t>& image,
                                 std::string& problem);
// Stops a packing under way and waits for its thread (the player ends).
void stop_packing();

// Watches the packed files of a folder (names, sizes, modification times),
// looking at most once per `interval_ms` of the caller's clock.
struct source_watch_t {
  std::filesystem::path folder;
  std::string stamp;
  uint32_t last_look_ms = 0;
  uint32_t interval_ms = 1000;

  // Remembers what the folder holds now.
  void start(const std::filesystem::path& watched, uint32_t now_ms);
  // True once when the folder looks different from the last time it was
  // remembered; the new look is remembered then.
  bool changed(uint32_t now_ms);
};
