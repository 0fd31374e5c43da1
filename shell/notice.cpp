// Notices: one line of white text on a dark band at the foot of the screen.
#include "shell/notice.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace {

std::string notice_text;
int notice_lines = 1;
uint32_t notice_until = 0;
bool notice_showing = false;
bool notice_new = false;  // since the last notice_take_new
TTF_Font* notice_font = nullptr;
// The rendered lines live for the whole run: never destroyed at exit, so
// that the surfaces they hold stay reachable to the end (as a plain pointer
// would), not lost with a vector's storage.
std::vector<SDL_Surface*>& rendered = *new std::vector<SDL_Surface*>;  // the notice's lines, and the text they were rendered from
std::string rendered_text;

std::vector<std::string> panel_lines;
std::vector<SDL_Surface*>& panel_rendered = *new std::vector<SDL_Surface*>;  // its lines, once drawn
bool panel_ended = false;  // since the last notice_take_ended

constexpr int BAND_HEIGHT = 20;        // for one line; each more adds a line's height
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

std::vector<std::string> wrap_lines(const std::string& text, int max_width, size_t max_lines,
                                    const std::string& ellipsis,
                                    const std::function<int(const std::string&)>& width_of) {
  std::vector<std::string> lines;
  std::string rest = text;
  while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  while (!rest.empty()) {
    if (width_of(rest) <= max_width || lines.size() + 1 >= max_lines) {
      lines.push_back(width_of(rest) <= max_width ? rest : fit_text(rest, max_width, ellipsis, width_of));
      break;
    }
    // As many words as fit; a first word too long for a line is broken.
    size_t cut = 0;
    for (size_t space = rest.find(' '); space != std::string::npos; space = rest.find(' ', space + 1)) {
      if (width_of(rest.substr(0, space)) > max_width) break;
      cut = space;
    }
    if (cut == 0) {
      // The longest beginning that fits, one character at least.
      cut = fit_text(rest, max_width, "", width_of).size();
      if (cut == 0)
        do ++cut;
        while (cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80);
      lines.push_back(rest.substr(0, cut));
      rest.erase(0, cut);
    } else {
      lines.push_back(rest.substr(0, cut));
      rest.erase(0, cut + 1);
    }
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  return lines;
}

void notice_show(const std::string& text, uint32_t ms, int lines) {
  notice_text = text;
  notice_lines = std::max(lines, 1);
  notice_until = platform_ticks() + ms;
  notice_showing = true;
  notice_new = true;
}

bool notice_take_new() { return std::exchange(notice_new, false); }

namespace {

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

void free_panel() { free_lines(panel_rendered); }

// At most this many lines of the panel, a long line wrapped onto three.
constexpr size_t PANEL_MOST_LINES = 12;
constexpr size_t PANEL_WRAPPED_LINES = 3;

// The panel's lines on a dark box across the top, rendered when the panel
// was shown, not at every frame. A line too long for the screen goes on on
// the next ones.
void draw_panel(SDL_Surface* screen) {
  if (panel_rendered.empty()) {
    for (size_t i = 0; i < panel_lines.size() && panel_rendered.size() < PANEL_MOST_LINES; ++i) {
      const SDL_Color colour = i == 0 ? SDL_Color{255, 200, 200, 0} : SDL_Color{235, 235, 235, 0};
      for (SDL_Surface* line : render_lines(panel_lines[i], screen->w - 12, PANEL_WRAPPED_LINES, colour)) {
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
  // The lines are rendered once for each notice, not at every frame.
  if (rendered.empty() || rendered_text != notice_text) {
    free_lines(rendered);
    rendered_text = notice_text;
    rendered = render_lines(notice_text, screen->w - 12, static_cast<size_t>(notice_lines),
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

bool notice_covers(uint32_t now_ms) {
  return !panel_lines.empty() || (notice_showing && static_cast<int32_t>(notice_until - now_ms) > 0);
}

bool notice_take_ended(uint32_t now_ms) {
  if (std::exchange(panel_ended, false)) return true;
  if (!notice_showing || static_cast<int32_t>(notice_until - now_ms) > 0) return false;
  notice_showing = false;
  return true;
}

void notice_hide() { notice_until = platform_ticks(); }
