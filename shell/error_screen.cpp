// The screens of a game that cannot start or stopped responding.
#include "shell/error_screen.h"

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
#include "shell/window_side.h"

const char* const CANNOT_START = "This game cannot start:";
const char* const STOPPED = "This game stopped responding:";

namespace {

// How long the screen stays without a key press: 4 s.
constexpr int ERROR_SCREEN_READS = 240;

}  // namespace

void draw_start_error(const std::string& text, const std::string& footer, const char* heading) {
  if (window_side() != nullptr && player_screen.pixels != nullptr)
    window_side()->draw_start_error(text, footer, heading);
}

void show_start_error(const std::string& text, const char* heading, bool print) {
  if (print) std::fprintf(stderr, "qvplay: %s: %s\n", achAppSeleccionada.c_str(), text.c_str());
  if (player_screen.pixels == nullptr) return;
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
  if (window_side() != nullptr) window_side()->clear_screen();
  else present_clear(player_screen);
}

// Direct start and headless runs end with a status; the menu shows the error
// and comes back.
void report_start_failure(int status, const std::string& text, const char* heading, bool print) {
  if (qvplay_options.watch) {
    // The sources are being edited: show what is wrong until they change.
    if (print) std::fprintf(stderr, "qvplay: %s\n", text.c_str());
    if (!headless()) draw_start_error(text, "Waiting for a change in the game's folder.", heading);
    watch_note_start_failed();
    return;
  }
  if (direct_start()) {
    if (print) std::fprintf(stderr, "qvplay: %s\n", text.c_str());
    if (!headless() && player_screen.pixels != nullptr) show_start_error(text, heading, false);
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

