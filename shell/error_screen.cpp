// The screens of a game that cannot start or stopped responding.
#include "shell/error_screen.h"

#include <SDL/SDL_ttf.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/qvlua.h"
#include "platform/platform.h"
#include "shell/cli.h"
#include "shell/commands.h"
#include "shell/ending.h"
#include "shell/shell.h"
#include "shell/watch.h"

const char* const CANNOT_START = "This game cannot start:";
const char* const STOPPED = "This game stopped responding:";

namespace {

// How long the screen stays without a key press: 4 s.
constexpr int ERROR_SCREEN_READS = 240;

std::vector<std::string> wrap_text(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line, word;
  auto fits = [&](const std::string& candidate) {
    int w = 0, h = 0;
    return font == nullptr || TTF_SizeUTF8(font, candidate.c_str(), &w, &h) != 0 || w <= width;
  };
  auto flush_word = [&] {
    if (word.empty()) return;
    std::string candidate = line.empty() ? word : line + " " + word;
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
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void draw_text(const std::string& text, int x, int y, SDL_Color colour) {
  if (font == nullptr || text.empty()) return;
  SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text.c_str(), colour);
  if (rendered == nullptr) return;
  SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(rendered, nullptr, screen, &at);
  SDL_FreeSurface(rendered);
}

// Draws the error screen; `footer` says what happens next.
void draw_start_error(const std::string& text, const std::string& footer, const char* heading) {
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 24, 20, 40));
  const SDL_Color white = {255, 255, 255, 0}, soft = {200, 190, 230, 0}, dim = {140, 130, 170, 0};
  int y = 60;
  draw_text(heading, 40, y, soft);
  y += 22;
  draw_text(achAppSeleccionada, 40, y, white);
  y += 26;
  std::vector<std::string> lines = wrap_text(text, 400);
  if (lines.size() > 8) lines.resize(8);
  for (const std::string& line : lines) {
    draw_text(line, 40, y, white);
    y += 16;
  }
  draw_text(footer, 40, 230, dim);
  platform_flip(screen);
}

void show_start_error(const std::string& text, const char* heading, bool print) {
  if (print) std::fprintf(stderr, "qvplay: %s: %s\n", achAppSeleccionada.c_str(), text.c_str());
  if (screen == nullptr) return;
  draw_start_error(text, direct_start() ? "Press any button to end." : "Press any button to return to the menu.",
                   heading);

  // A game opened directly (from a file manager, say) has only this window to
  // say why it did not start: it stays until it is read. One that stopped
  // responding was told on standard error and is started afresh.
  const int reads = direct_start() && heading == CANNOT_START ? INT_MAX : ERROR_SCREEN_READS;
  uint32_t previous = platform_read_buttons();
  for (int n = 1; n < reads; ++n) {
    uint32_t buttons = platform_read_buttons();
    bool pressed = (buttons & ~previous) != 0;
    previous = buttons;
    if (pressed || command_take(command_t::back)) break;
  }
  // The menu chooses while Cross is held: the press that closed this screen
  // must end before the menu reads the controller.
  for (int n = 0; n < ERROR_SCREEN_READS && previous != 0; ++n) previous = platform_read_buttons();
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  platform_flip(screen);
}

// Direct start and headless runs end with a status; the menu shows the error
// and comes back.
void report_start_failure(int status, const std::string& text, const char* heading, bool print) {
  if (qvplay_options.watch) {
    // The sources are being edited: show what is wrong until they change.
    if (print) std::fprintf(stderr, "qvplay: %s\n", text.c_str());
    if (screen != nullptr && !headless())
      draw_start_error(text, "Waiting for a change in the game's folder.", heading);
    watch_note_start_failed();
    return;
  }
  if (direct_start()) {
    if (print) std::fprintf(stderr, "qvplay: %s\n", text.c_str());
    if (!headless() && screen != nullptr) show_start_error(text, heading, false);
    end_program(status);
  }
  show_start_error(text, heading, print);
}

std::string script_error_screen_text(const char* error) {
  if (error == nullptr) return first_line(error);
  // The message, then the game's own places of the traceback, one a line.
  std::string text = qvlua_screen_error(error);
  const std::string header = "\nstack traceback:";
  const size_t traceback = text.find(header);
  if (traceback != std::string::npos) text.erase(traceback, header.size());
  for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', tab)) text.erase(tab, 1);
  return text.empty() ? first_line(nullptr) : text;
}

std::string first_line(const char* text) {
  if (text == nullptr) return "the game's script failed";
  std::string line(text, std::strcspn(text, "\n"));
  return line.empty() ? "the game's script failed" : line;
}

