// The debug overlay drawn in the window (shell/debug_overlay.h says what it
// shows): its lines rendered once for each change of the figures.
#include <algorithm>
#include <string>
#include <vector>

#include "shell/debug_overlay.h"
#include "shell/notice.h"
#include "shell/window.h"

namespace {

SDL_Surface* panel = nullptr;  // the lines rendered, once rendered
SDL_Surface* box = nullptr;    // the dark box behind them
uint64_t rendered_for = 0;     // the figures they show (debug_overlay_changes)

void free_panel() {
  for (SDL_Surface** surface : {&panel, &box}) {
    if (*surface != nullptr) SDL_FreeSurface(*surface);
    *surface = nullptr;
  }
}

}  // namespace

void debug_overlay_draw(SDL_Surface* screen) {
  const std::vector<std::string>& lines = debug_overlay_lines();
  if (!debug_overlay_shown() || screen == nullptr || lines.empty() || notice_panel_showing()) return;
  if (panel == nullptr || panel->format->BitsPerPixel != screen->format->BitsPerPixel ||
      rendered_for != debug_overlay_changes()) {
    free_panel();
    rendered_for = debug_overlay_changes();
    // The lines, rendered onto a surface in the screen's format whose black
    // is see-through, over a dark box laid at half strength: two quick blits
    // a frame (SDL blends half and half and skips a key colour fast).
    // Each line has a dark shadow, to be read over a light frame too.
    std::vector<SDL_Surface*> rendered, shadows;
    int width = 0;
    for (const std::string& line : lines) {
      rendered.push_back(notice_render_line(line, screen->w - 12, SDL_Color{240, 245, 215, 0}));
      shadows.push_back(notice_render_line(line, screen->w - 12, SDL_Color{16, 16, 24, 0}));  // not black: black is see-through
      if (rendered.back() != nullptr) width = std::max(width, rendered.back()->w + 1);
    }
    const int height = std::min(8 + NOTICE_LINE_HEIGHT * static_cast<int>(rendered.size()), screen->h);
    const auto make = [&] {
      return SDL_CreateRGBSurface(SDL_SWSURFACE, std::min(width + 12, screen->w), height,
                                  screen->format->BitsPerPixel, screen->format->Rmask, screen->format->Gmask,
                                  screen->format->Bmask, 0);
    };
    panel = make();
    box = make();
    if (panel != nullptr && box != nullptr) {
      SDL_FillRect(box, nullptr, SDL_MapRGB(box->format, 0, 0, 0));
      SDL_SetAlpha(box, SDL_SRCALPHA, 128);
      SDL_FillRect(panel, nullptr, 0);
      for (size_t n = 0; n < rendered.size(); ++n) {
        const auto y = static_cast<Sint16>(4 + NOTICE_LINE_HEIGHT * static_cast<int>(n));
        SDL_Rect shadow_at = {7, static_cast<Sint16>(y + 1), 0, 0}, line_at = {6, y, 0, 0};
        if (shadows[n] != nullptr) SDL_BlitSurface(shadows[n], nullptr, panel, &shadow_at);
        if (rendered[n] != nullptr) SDL_BlitSurface(rendered[n], nullptr, panel, &line_at);
      }
      SDL_SetColorKey(panel, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    }
    for (const auto* surfaces : {&rendered, &shadows})
      for (SDL_Surface* line : *surfaces)
        if (line != nullptr) SDL_FreeSurface(line);
  }
  if (panel == nullptr || box == nullptr) return;
  SDL_Rect at = {0, 0, 0, 0};
  SDL_BlitSurface(box, nullptr, screen, &at);
  at = {0, 0, 0, 0};
  SDL_BlitSurface(panel, nullptr, screen, &at);
}
