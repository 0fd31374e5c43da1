// The debug overlay: the game's figures, read a few times a second; the
// window's module lays them over every frame's top left corner on a
// translucent box (shell/debug_overlay_draw.cpp).
#include "shell/debug_overlay.h"

#include <string>
#include <vector>

#include "game/debug_info.h"

namespace {

constexpr int64_t REFRESH_US = 250'000;

bool overlay_shown = false;
game_rate_t frames, ticks;
int64_t refreshed_us = -1;
std::vector<std::string> lines;  // the figures' lines
uint64_t lines_changes = 0;      // counts the changes of `lines`: each is rendered once

}  // namespace

void debug_overlay_toggle() { debug_overlay_set(!overlay_shown); }

void debug_overlay_set(bool shown) {
  overlay_shown = shown;
  refreshed_us = -1;
}

bool debug_overlay_shown() { return overlay_shown; }

void debug_overlay_reset() {
  frames = {};
  ticks = {};
  refreshed_us = -1;
  lines.clear();
  ++lines_changes;
}

void debug_overlay_tick(const qvlua_t* host, bool shown, int64_t now_us) {
  game_rate_count(ticks, now_us);
  if (shown) game_rate_count(frames, now_us);
  if (!overlay_shown || (refreshed_us >= 0 && now_us - refreshed_us < REFRESH_US)) return;
  refreshed_us = now_us;
  std::vector<std::string> now = game_debug_lines(host, {frames.per_second, ticks.per_second});
  if (now == lines) return;
  lines = std::move(now);
  ++lines_changes;
}

const std::vector<std::string>& debug_overlay_lines() { return lines; }

uint64_t debug_overlay_changes() { return lines_changes; }
