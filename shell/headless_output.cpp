// A headless run's outputs: no window and no sound device; the screen saved
// at the ticks asked for (--shot, --shot-every), all the sound as a WAV file
// (--wav), and the run's end at its last tick.
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/bk_sound.h"
#include "files/files.h"
#include "platform/platform.h"
#include "shell/cli.h"
#include "shell/output.h"
#include "shell/shell.h"

namespace {

// The sound file: a 44100 Hz stereo 16-bit WAV, written beside its name, its
// sizes filled in and put in place when the run ends. The guard thread may
// end the run while the main thread appends: one lock for both.
struct wav_file_t {
  std::mutex lock;
  file_writer_t file;
  bool open = false;
  uint32_t data_bytes = 0;
  bool full = false;
};
wav_file_t wav;

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> wav_header(uint32_t data_bytes) {
  std::vector<uint8_t> header;
  header.reserve(44);
  auto tag = [&](const char* text) { header.insert(header.end(), text, text + 4); };
  tag("RIFF");
  put_le(header, 36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put_le(header, 16, 4);
  put_le(header, 1, 2);          // PCM
  put_le(header, 2, 2);          // channels
  put_le(header, 44100, 4);      // frames per second
  put_le(header, 44100 * 4, 4);  // bytes per second
  put_le(header, 4, 2);          // bytes per frame
  put_le(header, 16, 2);         // bits per sample
  tag("data");
  put_le(header, data_bytes, 4);
  return header;
}

bool begin_run() {
  if (qvplay_options.wav.empty()) return true;
  wav.open = file_begin(wav.file, qvplay_options.wav) && file_write(wav.file, wav_header(0));
  if (!wav.open) std::fprintf(stderr, "qvplay: %s\n", wav.file.problem.c_str());
  return wav.open;
}

void nothing() {}

// Only the ticks whose screen is saved, and the last one, are drawn, unless
// every tick is to be: a frame nobody sees changes nothing else.
bool sees(uint64_t tick) {
  if (qvplay_options.draw_every_tick || tick >= qvplay_options.ticks) return true;
  if (qvplay_options.shot_every != 0 && tick % qvplay_options.shot_every == 0) return true;
  for (const shot_request_t& shot : qvplay_options.shots)
    if (shot.tick == tick) return true;
  return false;
}

void sound(const int16_t* block, bool) {
  std::lock_guard<std::mutex> lock(wav.lock);
  if (!wav.open) return;
  // A WAV file's sizes are 32-bit: past 4 GiB (about 6.7 hours) the sound is cut.
  if (wav.data_bytes > UINT32_MAX - 36 - TICK_SOUND_BYTES) {
    if (!wav.full) std::fprintf(stderr, "qvplay: the sound file is full (4 GiB); the rest is not recorded\n");
    wav.full = true;
    return;
  }
  uint8_t little[TICK_SOUND_BYTES];
  for (int i = 0; i < BK_SOUND_VALUES; ++i) {
    little[2 * i] = static_cast<uint8_t>(block[i]);
    little[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(block[i]) >> 8);
  }
  file_write(wav.file, little);
  wav.data_bytes += TICK_SOUND_BYTES;
}

void script_error(const char*) {}  // standard error has it already

bool pause(bool) { return true; }

bool after_tick(uint64_t tick) {
  for (const shot_request_t& shot : qvplay_options.shots)
    if (shot.tick == tick && !platform_save_png(player_screen, shot.path))
      std::fprintf(stderr, "qvplay: cannot write %s\n", shot.path.c_str());
  if (qvplay_options.shot_every != 0 && tick % qvplay_options.shot_every == 0) {
    char number[24];
    std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(tick));
    const std::string path = qvplay_options.shot_prefix + number + ".png";
    if (!platform_save_png(player_screen, path)) std::fprintf(stderr, "qvplay: cannot write %s\n", path.c_str());
  }
  return tick >= qvplay_options.ticks;
}

bool end_run() {
  static std::once_flag told;
  std::call_once(told, [] {
    for (const shot_request_t& shot : qvplay_options.shots)
    if (shot.tick > platform_reads())
        std::fprintf(stderr, "qvplay: no screenshot for tick %llu: the game ended at tick %llu\n",
                     static_cast<unsigned long long>(shot.tick), static_cast<unsigned long long>(platform_reads()));
  });
  std::lock_guard<std::mutex> lock(wav.lock);
  if (!wav.open) return true;
  wav.open = false;
  if (file_write_at(wav.file, 0, wav_header(wav.data_bytes)) && file_finish(wav.file)) return true;
  std::fprintf(stderr, "qvplay: %s\n", wav.file.problem.c_str());
  return false;
}

}  // namespace

const output_t headless_output = {begin_run, nothing,    nothing, sees,    nothing, sound,
                                  script_error, pause, after_tick, end_run, false};
