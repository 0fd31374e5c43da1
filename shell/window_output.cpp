// A game in a window: the sound device, the frame shown with the player's
// notices over it, and script errors as banners (or, while a game folder is
// watched, a panel with their traceback).
#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <vector>

#include "engine/bk_sound.h"
#include "game/session.h"
#include "platform/window.h"
#include "shell/cli.h"
#include "shell/commands.h"
#include "shell/debug_overlay.h"
#include "shell/gif_capture.h"
#include "shell/menu.h"
#include "shell/notice.h"
#include "shell/output.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

bool begin_run() { return true; }

std::string shown_error;

void begin_game() {
  shown_error.clear();
  if (SDL_OpenAudio(&desired, nullptr) == 0) audio_set_device_bytes(desired.samples * 4);
  SDL_PauseAudio(0);
}

// A GIF captured until the game ends is saved then.
void stop_gif() {
  const gif_ending_t gif = gif_stop();
  if (gif.captured) std::fprintf(stderr, "qvplay: %s\n", gif.saved ? ("saved " + gif.path).c_str() : gif.problem.c_str());
}

void end_game() {
  if (temp_screen != nullptr) SDL_FreeSurface(temp_screen);
  temp_screen = nullptr;
  stop_gif();
  SDL_PauseAudio(1);
  SDL_CloseAudio();
  audio_set_device_bytes(0);
}

bool sees(uint64_t) { return true; }

void frame() {
  gif_frame(screen);
  window_gif_ended();
  window_show_frame(false);
}

// A GIF's end, said.
void say_gif_stopped() {
  const gif_ending_t gif = gif_stop();
  if (!gif.saved) std::fprintf(stderr, "qvplay: %s\n", gif.problem.c_str());
  notice_show(!gif.saved     ? "Cannot write the GIF: " + gif.problem.substr(gif.problem.rfind(": ") + 2)
              : gif.at_limit ? "GIF saved as " + gif.path + " (it reached " +
                                   std::to_string(GIF_SIZE_LIMIT / 1000000) + " MB)"
                             : "GIF saved as " + gif.path);
}

// At the player's volume; the mixer ran whether the tick is heard or not.
void sound(const int16_t* block, bool heard) {
  if (!heard) return;
  const int volume = settings.mute ? 0 : settings.volume;
  if (volume == 100) {
    vdPushSoundBlock(block);
    return;
  }
  std::array<int16_t, BK_SOUND_VALUES> scaled;
  for (int i = 0; i < BK_SOUND_VALUES; ++i) scaled[i] = static_cast<int16_t>(block[i] * volume / 100);
  vdPushSoundBlock(scaled.data());
}

// A script error the player has not been shown yet goes on a banner (its
// first line: the message and its place); the same error again is only
// counted, on standard error, by the host.

void script_error(const char* error) {
  if (error == nullptr || shown_error == error) return;
  shown_error = error;
  if (qvplay_options.watch) {
    // The author is at work: the message and the first places of its
    // traceback stay over the frame until a button or a change in the folder.
    // The game's own frames only: those of the built-in units and of C
    // functions are the player's (standard error has them all).
    std::vector<std::string> lines = {"Script error:"};
    std::istringstream text(qvlua_screen_error(error));
    for (std::string line; std::getline(text, line) && lines.size() < 9;) {
      if (line == "stack traceback:") continue;
      if (!line.empty() && line[0] == '\t') line = "    " + line.substr(1);
      lines.push_back(line);
    }
    lines.push_back("Any button hides this; a change in the folder starts the game again.");
    notice_show_panel(lines);
    return;
  }
  // The message whole, on a second line when it needs one.
  notice_show("Script error: " + shown_error.substr(0, shown_error.find('\n')), 6000, 2);
}

// Paused: the game does not tick and its sound stops; the frame stays, with a
// pause mark, until P is pressed again, or, for a pause that losing the
// keyboard made, until the window has it back (or the game is left). The
// player's keys act meanwhile. False when the game is to end.
bool window_pause(bool for_focus) {
  SDL_PauseAudio(1);
  const std::string paused =
      for_focus ? "Paused while another window has the keyboard: P goes on" : "Paused: P goes on";
  auto show = [&] {
    // The game's frame as it is now: the last tick may not have been drawn.
    if (screen != nullptr) {
      pixels_t shown = screen_pixels(screen);
      game_draw_frame(&state, inNeedsSpecialZoom, shown);
    }
    window_show_frame(true);
  };
  notice_show(paused, UINT32_MAX / 2);
  show();
  notice_take_new();
  // Start held while paused shows the help overlay, as it does in play.
  bool help_shown = false;
  bool going_on = true;
  for (;;) {
    const uint32_t held = platform_read_buttons();  // waits for the next sample and looks at the window
    const int focus = platform_take_focus_change();
    if (command_take(command_t::back)) {
      going_on = false;
      break;
    }
    if (command_take(command_t::pause)) break;
    if (focus < 0) for_focus = true;
    if (for_focus && focus > 0) break;
    const bool help_wanted = (held & PSP_START) != 0;
    const bool help_changed = help_wanted != help_shown;
    if (help_changed) qvlua_show_help(&state, help_wanted ? 1 : 0);
    help_shown = help_wanted;
    // Once a key's notice has gone, the pause says so again.
    const bool acted = commands_act();
    const bool ended = notice_take_ended(platform_ticks());
    if (ended) notice_show(paused, UINT32_MAX / 2);
    if (!acted && !ended && !help_changed && !notice_take_new()) continue;
    show();
  }
  // The overlay as the game's last tick left it.
  if (help_shown) qvlua_show_help(&state, -1);
  if (!going_on) return false;
  SDL_PauseAudio(0);
  notice_hide();
  game_forget_layout();
  return true;
}

bool after_tick(uint64_t) { return false; }

bool end_run() {
  stop_gif();
  return true;
}

// The pause mark: two white bars edged in black, in the screen's top right
// corner.
void draw_pause_mark() {
  const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
  const Uint32 white = SDL_MapRGB(screen->format, 255, 255, 255);
  SDL_Rect edge = {static_cast<Sint16>(screen->w - 30), 6, 24, 24};
  SDL_FillRect(screen, &edge, black);
  for (int bar = 0; bar < 2; ++bar) {
    SDL_Rect fill = {static_cast<Sint16>(screen->w - 26 + bar * 10), 9, 6, 18};
    SDL_FillRect(screen, &fill, white);
  }
}

std::vector<uint8_t> frame_under_marks;

}  // namespace

void window_show_frame(bool pause_mark) {
  if (screen == nullptr) return;
  // Most frames have nothing over them: the frame goes out as it is, without
  // two copies of the screen.
  const uint32_t now = platform_ticks();
  if (!pause_mark && !debug_overlay_shown() && !notice_covers(now)) {
    platform_flip(screen);
    return;
  }
  auto* pixels = static_cast<uint8_t*>(screen->pixels);
  const size_t bytes = static_cast<size_t>(screen->pitch) * screen->h;
  frame_under_marks.assign(pixels, pixels + bytes);
  if (pause_mark) draw_pause_mark();
  debug_overlay_draw(screen);
  notice_draw(screen, now);
  platform_flip(screen);
  std::memcpy(pixels, frame_under_marks.data(), bytes);
}

void window_toggle_gif() {
  if (gif_capturing()) {
    say_gif_stopped();
    return;
  }
  std::error_code error;
  std::filesystem::create_directories("screenshots", error);
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", std::localtime(&now));
  std::string problem;
  const bool started = gif_start(std::string("screenshots/") + stamp + ".gif", problem);
  if (!started) std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
  notice_show(started ? "Recording a GIF: F9 stops" : "Cannot write screenshots/" + std::string(stamp) + ".gif");
}

void window_gif_ended() {
  if (gif_ended()) say_gif_stopped();
}

const output_t window_output = {begin_run, begin_game,   end_game,     sees,    frame, sound,
                                script_error, window_pause, after_tick, end_run, true};
