// The debug overlay: the game's figures, rendered a few times a second and
// drawn at every frame on a translucent box in the screen's top left corner.
#include "shell/debug_overlay.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/debug_info.h"
#include "shell/notice.h"

namespace {

constexpr int64_t REFRESH_US = 250'000;
constexpr Uint8 BOX_ALPHA = 190;

bool overlay_shown = false;
game_rate_t frames, ticks;
int64_t refreshed_us = -1;
std::vector<SDL_Surface*> rendered;  // the lines, once rendered
std::vector<std::string> lines;      // and their text
SDL_Surface* box = nullptr;          // the translucent box behind them

void free_rendered() {
  for (SDL_Surface* line : rendered)
    if (line != nullptr) SDL_FreeSurface(line);
  rendered.clear();
}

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
  free_rendered();
}

void debug_overlay_tick(const qvlua_t* host, bool shown, int64_t now_us) {
  game_rate_count(ticks, now_us);
  if (shown) game_rate_count(frames, now_us);
  if (!overlay_shown || (refreshed_us >= 0 && now_us - refreshed_us < REFRESH_US)) return;
  refreshed_us = now_us;
  std::vector<std::string> now = game_debug_lines(host, {frames.per_second, ticks.per_second});
  if (now == lines) return;
  lines = std::move(now);
  free_rendered();
}

void debug_overlay_draw(SDL_Surface* screen) {
  if (!overlay_shown || screen == nullptr || lines.empty() || notice_panel_showing()) return;
  if (rendered.empty())
    for (const std::string& line : lines)
      rendered.push_back(notice_render_line(line, screen->w - 12, SDL_Color{230, 240, 200, 0}));
  int width = 0;
  for (SDL_Surface* line : rendered)
    if (line != nullptr) width = std::max(width, line->w);
  const int height = std::min(8 + NOTICE_LINE_HEIGHT * static_cast<int>(rendered.size()), screen->h);
  if (box == nullptr || box->format->BitsPerPixel != screen->format->BitsPerPixel) {
    if (box != nullptr) SDL_FreeSurface(box);
    box = SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, screen->format->BitsPerPixel,
                               screen->format->Rmask, screen->format->Gmask, screen->format->Bmask, 0);
    if (box == nullptr) return;
    SDL_FillRect(box, nullptr, SDL_MapRGB(box->format, 8, 12, 24));
    SDL_SetAlpha(box, SDL_SRCALPHA, BOX_ALPHA);
  }
  SDL_Rect area = {0, 0, static_cast<Uint16>(std::min(width + 12, screen->w)), static_cast<Uint16>(height)};
  SDL_Rect at = area;
  SDL_BlitSurface(box, &area, screen, &at);
  int y = 4;
  for (SDL_Surface* line : rendered) {
    SDL_Rect to = {6, static_cast<Sint16>(y), 0, 0};
    if (line != nullptr) SDL_BlitSurface(line, nullptr, screen, &to);
    y += NOTICE_LINE_HEIGHT;
  }
}
