// The window's screens of its own: a game that cannot start or stopped
// responding (shell/error_screen.h says when), and a quick load's progress.
#include <SDL/SDL_ttf.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

// Breaks the text into lines at spaces, tabs and newlines, filling each line greedily while the
// screen font measures it at `width` pixels or less. Runs of spaces collapse, since an empty word
// is skipped.
std::vector<std::string> wrap_text(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line, word;
  auto fits = [&](const std::string& candidate) {
    int w = 0, h = 0;
    // A missing font or a failed measurement counts as fitting, so without a font every word of a
    // paragraph joins one line.
    return font == nullptr || TTF_SizeUTF8(font, candidate.c_str(), &w, &h) != 0 || w <= width;
  };
  auto flush_word = [&] {
    if (word.empty()) return;
    std::string candidate = line.empty() ? word : line + " " + word;
    // A word on an empty line is taken whatever its width, so a word wider than `width` gets a
    // line of its own and is not cut.
    if (!line.empty() && !fits(candidate)) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      flush_word();
    } else if (c == '\n') {
      flush_word();
      lines.push_back(line);
      line.clear();
    } else {
      word += c;
    }
  }
  flush_word();
  // The last line is kept only when it has text, so a trailing newline adds no empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void draw_text(const std::string& text, int x, int y, SDL_Color colour) {
  if (font == nullptr || text.empty()) return;
  SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text.c_str(), colour);
  if (rendered == nullptr) return;
  SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  // The blit clips to the screen. The rendered surface is freed after each call, so every
  // draw_text renders its text again.
  SDL_BlitSurface(rendered, nullptr, screen, &at);
  SDL_FreeSurface(rendered);
}

void window_draw_start_error(const std::string& text, const std::string& footer, const char* heading) {
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 24, 20, 40));
  const SDL_Color white = {255, 255, 255, 0}, soft = {200, 190, 230, 0}, dim = {140, 130, 170, 0};
  int y = 60;
  draw_text(heading, 40, y, soft);
  y += 22;
  draw_text(achAppSeleccionada, 40, y, white);
  y += 26;
  std::vector<std::string> lines = wrap_text(text, 400);
  // Text lines start at y 108 and step by 16, so eight of them end with the last at 220, just
  // above the footer at 230. More lines are dropped.
  if (lines.size() > 8) lines.resize(8);
  for (const std::string& line : lines) {
    draw_text(line, 40, y, white);
    y += 16;
  }
  draw_text(footer, 40, 230, dim);
  platform_flip(screen);
}

// What a quick load shows once it takes long enough to be noticed.
void window_draw_load_progress(uint64_t done, uint64_t total) {
  // A total of zero counts as finished, which avoids a division by zero. For example, done 3 of
  // total 8 gives 300 / 8 = 37 percent.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 24, 20, 40));
  const SDL_Color white = {255, 255, 255, 0}, dim = {140, 130, 170, 0};
  draw_text("Loading the quick save: " + std::to_string(percent) + " %", 40, 100, white);
  SDL_Rect bar = {40, 126, 400, 8};
  SDL_FillRect(screen, &bar, SDL_MapRGB(screen->format, 60, 54, 90));
  // The lighter bar goes over the whole dark track. At 37 percent it is 400 * 37 / 100 = 148
  // pixels wide.
  bar.w = static_cast<Uint16>(400 * percent / 100);
  SDL_FillRect(screen, &bar, SDL_MapRGB(screen->format, 200, 190, 230));
  draw_text("Escape cancels: the game goes on where it was.", 40, 150, dim);
  platform_flip(screen);
}

