// The debug overlay's lines.
#include "game/debug_info.h"

#include <cstdio>

#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"
#include "game/tick.h"

// The window restarts on the first call (since_us negative) or when the clock goes backwards.
// per_second changes only once a second or more has passed, so between updates it keeps its last
// value. For example, 61 events over 1,016,000 us give 60.04/s.
void game_rate_count(game_rate_t& rate, int64_t now_us, int events) {
  if (rate.since_us < 0 || now_us < rate.since_us) {
    rate.since_us = now_us;
    rate.count = 0;
  }
  rate.count += events;
  const int64_t elapsed = now_us - rate.since_us;
  if (elapsed < 1'000'000) return;
  rate.per_second = rate.count * 1e6 / static_cast<double>(elapsed);
  rate.since_us = now_us;
  rate.count = 0;
}

namespace {

// snprintf cuts lines longer than 159 characters; the pattern's conversions must match `values`.
std::string format(const char* pattern, auto... values) {
  char line[160];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

// 1 << 20 bytes to the MiB.
double mib(size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

// Four fixed lines are followed by the script's printed lines, each indented by two spaces. The
// "printed:" heading appears only when there are any. `host` is dereferenced, so it must not be
// null.
std::vector<std::string> game_debug_lines(const qvlua_t* host, const game_debug_t& rates) {
  const game_tick_times_t times = game_last_tick_times();
  std::vector<std::string> lines = {
      format("%.1f frames/s  %.1f ticks/s", rates.frames_per_second, rates.ticks_per_second),
      format("tick: script %lld us, drawing %lld us, sound %lld us", static_cast<long long>(times.script_us),
             static_cast<long long>(times.draw_us), static_cast<long long>(times.sound_us)),
      format("memory %.1f of %.0f MiB (Lua heap %.1f MiB)", mib(host->memory_used), mib(host->memory_limit),
             mib(qvlua_heap_bytes(host))),
      format("sprites %d of %d, voices %d of %d", bk_sprites_count(), BK_SPRITE_MAX, bk_sound_voices_playing(),
             BK_SOUND_VOICES),
  };
  // `count` is taken as how many leading entries of `printed` to read.
  const char* printed[QVLUA_PRINTED_LINES];
  const int count = qvlua_printed_lines(host, printed);
  if (count > 0) lines.push_back("printed:");
  for (int n = 0; n < count; ++n) lines.push_back(std::string("  ") + printed[n]);
  return lines;
}
