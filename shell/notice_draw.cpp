// The notices drawn in the window (shell/notice.h says what they show), in
// the built-in font: each text rendered once, not at every frame.
#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/notice.h"
#include "shell/window.h"

namespace {

TTF_Font* notice_font = nullptr;
// The rendered lines live for the whole run: never destroyed at exit, so
// that the surfaces they hold stay reachable to the end (as a plain pointer
// would), not lost with a vector's storage.
std::vector<SDL_Surface*>& rendered = *new std::vector<SDL_Surface*>;  // the notice's lines, and the text they were rendered from
std::string rendered_text;
std::vector<SDL_Surface*>& panel_rendered = *new std::vector<SDL_Surface*>;  // the panel's lines, once drawn
uint64_t panel_rendered_for = 0;  // the panel they are of (notice_shown_t::panel_changes)

constexpr int BAND_HEIGHT = 20;        // for one line; each more adds a line's height
constexpr int FONT_POINTS = 12;
int notice_width_of(const std::string& line) {
  int w = 0;
  return TTF_SizeUTF8(notice_font, line.c_str(), &w, nullptr) == 0 ? w : 0;
}

}  // namespace

SDL_Surface* notice_render_line(const std::string& text, int width, SDL_Color colour) {
  if (notice_font == nullptr) notice_font = builtin_font(FONT_POINTS);
  if (notice_font == nullptr) return nullptr;
  const std::string fitted = fit_text(text, width, "…", notice_width_of);
  return fitted.empty() ? nullptr : TTF_RenderUTF8_Blended(notice_font, fitted.c_str(), colour);
}

namespace {

// Text on up to `most` lines of `width` pixels, each rendered once.
std::vector<SDL_Surface*> render_lines(const std::string& text, int width, size_t most, SDL_Color colour) {
  if (notice_font == nullptr) notice_font = builtin_font(FONT_POINTS);
  if (notice_font == nullptr) return {};
  std::vector<SDL_Surface*> surfaces;
  for (const std::string& line : wrap_lines(text, width, most, "…", notice_width_of))
    surfaces.push_back(line.empty() ? nullptr : TTF_RenderUTF8_Blended(notice_font, line.c_str(), colour));
  return surfaces;
}

void free_lines(std::vector<SDL_Surface*>& lines) {
  for (SDL_Surface* line : lines)
    if (line != nullptr) SDL_FreeSurface(line);
  lines.clear();
}

// At most this many lines of the panel, a long line wrapped onto three.
constexpr size_t PANEL_MOST_LINES = 12;
constexpr size_t PANEL_WRAPPED_LINES = 3;

// The panel's lines on a dark box across the top, rendered when the panel
// was shown, not at every frame. A line too long for the screen goes on on
// the next ones.
void draw_panel(SDL_Surface* screen) {
  const notice_shown_t& shown = notice_shown();
  if (panel_rendered.empty() || panel_rendered_for != shown.panel_changes) {
    free_lines(panel_rendered);
    panel_rendered_for = shown.panel_changes;
    for (size_t i = 0; i < shown.panel.size() && panel_rendered.size() < PANEL_MOST_LINES; ++i) {
      const SDL_Color colour = i == 0 ? SDL_Color{255, 200, 200, 0} : SDL_Color{235, 235, 235, 0};
      for (SDL_Surface* line : render_lines(shown.panel[i], screen->w - 12, PANEL_WRAPPED_LINES, colour)) {
        if (panel_rendered.size() < PANEL_MOST_LINES) panel_rendered.push_back(line);
        else if (line != nullptr) SDL_FreeSurface(line);
      }
    }
    if (panel_rendered.empty()) panel_rendered.push_back(nullptr);
  }
  const int height = 8 + NOTICE_LINE_HEIGHT * static_cast<int>(panel_rendered.size());
  SDL_Rect box = {0, 0, static_cast<Uint16>(screen->w), static_cast<Uint16>(std::min(height, screen->h))};
  SDL_FillRect(screen, &box, SDL_MapRGB(screen->format, 40, 16, 24));
  int y = 4;
  for (SDL_Surface* line : panel_rendered) {
    SDL_Rect at = {6, static_cast<Sint16>(y), 0, 0};
    if (line != nullptr) SDL_BlitSurface(line, nullptr, screen, &at);
    y += NOTICE_LINE_HEIGHT;
  }
}

}  // namespace

bool notice_draw(SDL_Surface* screen, uint32_t now_ms) {
  const notice_shown_t& shown = notice_shown();
  if (screen != nullptr && !shown.panel.empty()) draw_panel(screen);
  if (!shown.showing || screen == nullptr || static_cast<int32_t>(shown.until_ms - now_ms) <= 0) return false;
  // The lines are rendered once for each notice, not at every frame.
  if (rendered.empty() || rendered_text != shown.text) {
    free_lines(rendered);
    rendered_text = shown.text;
    rendered = render_lines(shown.text, screen->w - 12, static_cast<size_t>(shown.lines),
                            SDL_Color{255, 255, 255, 0});
  }
  const int count = std::max<int>(1, static_cast<int>(rendered.size()));
  const int height = BAND_HEIGHT + (count - 1) * NOTICE_LINE_HEIGHT;
  SDL_Rect band = {0, static_cast<Sint16>(screen->h - height), static_cast<Uint16>(screen->w),
                   static_cast<Uint16>(height)};
  SDL_FillRect(screen, &band, SDL_MapRGB(screen->format, 24, 24, 32));
  for (int i = 0; i < static_cast<int>(rendered.size()); ++i) {
    SDL_Surface* line = rendered[i];
    if (line == nullptr) continue;
    SDL_Rect at = {6, static_cast<Sint16>(band.y + (BAND_HEIGHT - line->h) / 2 + i * NOTICE_LINE_HEIGHT), 0, 0};
    SDL_BlitSurface(line, nullptr, screen, &at);
  }
  return true;
}

