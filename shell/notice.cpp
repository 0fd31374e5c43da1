// Notices: one line of white text on a dark band at the foot of the screen.
#include "shell/notice.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace {

std::string notice_text;
uint32_t notice_until = 0;
bool notice_showing = false;
bool notice_new = false;  // since the last notice_take_new
TTF_Font* notice_font = nullptr;
SDL_Surface* rendered = nullptr;  // the notice's line, and the text it was rendered from
std::string rendered_text;

std::vector<std::string> panel_lines;
std::vector<SDL_Surface*> panel_rendered;  // its lines, once drawn
bool panel_ended = false;  // since the last notice_take_ended

constexpr int BAND_HEIGHT = 20;
constexpr int FONT_POINTS = 12;

}  // namespace

std::string fit_text(const std::string& name, int max_width, const std::string& ellipsis,
                     const std::function<int(const std::string&)>& width_of) {
  if (width_of(name) <= max_width) return name;
  // Where each character begins: a cut there keeps whole UTF-8 characters.
  std::vector<size_t> starts{0};
  for (size_t i = 1; i < name.size(); ++i)
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
  auto shortened = [&](size_t characters) { return name.substr(0, starts[characters]) + ellipsis; };
  // The most characters that fit before the ellipsis, found by halving
  // (the whole name does not fit, so fewer than all of them).
  size_t low = 0, high = starts.size() - 1;
  while (low < high) {
    const size_t middle = (low + high + 1) / 2;
    if (width_of(shortened(middle)) <= max_width)
      low = middle;
    else
      high = middle - 1;
  }
  const std::string fitted = shortened(low);
  return width_of(fitted) <= max_width ? fitted : std::string();
}

void notice_show(const std::string& text, uint32_t ms) {
  notice_text = text;
  notice_until = platform_ticks() + ms;
  notice_showing = true;
  notice_new = true;
}

bool notice_take_new() { return std::exchange(notice_new, false); }

SDL_Surface* notice_render_line(const std::string& text, int width, SDL_Color colour) {
  if (notice_font == nullptr) notice_font = builtin_font(FONT_POINTS);
  if (notice_font == nullptr) return nullptr;
  const std::string fitted = fit_text(text, width, "…", [](const std::string& line) {
    int w = 0;
    return TTF_SizeUTF8(notice_font, line.c_str(), &w, nullptr) == 0 ? w : 0;
  });
  return fitted.empty() ? nullptr : TTF_RenderUTF8_Blended(notice_font, fitted.c_str(), colour);
}

namespace {

void free_panel() {
  for (SDL_Surface* line : panel_rendered)
    if (line != nullptr) SDL_FreeSurface(line);
  panel_rendered.clear();
}

// The panel's lines on a dark box across the top, rendered when the panel
// was shown, not at every frame.
void draw_panel(SDL_Surface* screen) {
  if (panel_rendered.empty())
    for (size_t i = 0; i < panel_lines.size(); ++i)
      panel_rendered.push_back(notice_render_line(panel_lines[i], screen->w - 12,
                                           i == 0 ? SDL_Color{255, 200, 200, 0} : SDL_Color{235, 235, 235, 0}));
  const int height = 8 + NOTICE_LINE_HEIGHT * static_cast<int>(panel_lines.size());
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

void notice_show_panel(const std::vector<std::string>& lines) {
  free_panel();
  panel_lines = lines;
}

void notice_hide_panel() {
  if (panel_lines.empty()) return;
  free_panel();
  panel_lines.clear();
  panel_ended = true;
}

bool notice_panel_showing() { return !panel_lines.empty(); }

bool notice_draw(SDL_Surface* screen, uint32_t now_ms) {
  if (screen != nullptr && !panel_lines.empty()) draw_panel(screen);
  if (!notice_showing || screen == nullptr || static_cast<int32_t>(notice_until - now_ms) <= 0) return false;
  SDL_Rect band = {0, static_cast<Sint16>(screen->h - BAND_HEIGHT), static_cast<Uint16>(screen->w), BAND_HEIGHT};
  SDL_FillRect(screen, &band, SDL_MapRGB(screen->format, 24, 24, 32));
  // The line is rendered once for each notice, not at every frame.
  if (rendered == nullptr || rendered_text != notice_text) {
    if (rendered != nullptr) SDL_FreeSurface(rendered);
    rendered_text = notice_text;
    rendered = notice_render_line(notice_text, screen->w - 12, SDL_Color{255, 255, 255, 0});
  }
  if (rendered == nullptr) return true;
  SDL_Rect at = {6, static_cast<Sint16>(band.y + (BAND_HEIGHT - rendered->h) / 2), 0, 0};
  SDL_BlitSurface(rendered, nullptr, screen, &at);
  return true;
}

bool notice_take_ended(uint32_t now_ms) {
  if (std::exchange(panel_ended, false)) return true;
  if (!notice_showing || static_cast<int32_t>(notice_until - now_ms) > 0) return false;
  notice_showing = false;
  return true;
}

void notice_hide() { notice_until = platform_ticks(); }
