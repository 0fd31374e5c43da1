// Short notices over the game's frame ("Paused", "Screenshot saved as ...",
// a script error), written with the built-in font by the window's module
// (notice_draw, shell/window.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// `text` as it fits in `max_width` pixels, as `width_of` measures text: whole
// when it fits, else its longest beginning (cut between UTF-8 characters)
// that fits with `ellipsis` after it.
std::string fit_text(const std::string& name, int max_width, const std::string& ellipsis,
                     const std::function<int(const std::string&)>& width_of);

// `text` on at most `max_lines` lines of `max_width` pixels: broken between
// words (a word longer than a line between UTF-8 characters), the last line
// fitted as fit_text fits it when the rest does not fit.
std::vector<std::string> wrap_lines(const std::string& text, int max_width, size_t max_lines,
                                    const std::string& ellipsis,
                                    const std::function<int(const std::string&)>& width_of);

// Shows `text` at the foot of the screen for `ms` milliseconds (of
// platform_ticks), on one line or, for a text that does not fit, on up to
// `lines` lines; it replaces the notice shown before.
void notice_show(const std::string& text, uint32_t ms = 2000, int lines = 1);
// Ends the notice now.
void notice_hide();
// A panel of several lines at the top of the screen (a script error while
// a game folder is watched), shown until notice_hide_panel; the first line
// is the heading.
void notice_show_panel(const std::vector<std::string>& lines);
void notice_hide_panel();
bool notice_panel_showing();
// What the notices show now, as notice_draw draws them.
struct notice_shown_t {
  std::string text;  // the notice, on at most `lines` lines, until `until_ms` (platform_ticks) while `showing`
  int lines = 1;
  uint32_t until_ms = 0;
  bool showing = false;
  std::vector<std::string> panel;  // the panel's lines; none when no panel shows
  uint64_t panel_changes = 0;      // counts the panels shown and hidden: each is rendered once
};
const notice_shown_t& notice_shown();
// True when notice_draw at `now_ms` would draw anything (a notice or the panel).
bool notice_covers(uint32_t now_ms);
// True once after a notice stopped showing: what it covered is to be drawn again.
bool notice_take_ended(uint32_t now_ms);
// True once after a notice was shown (for a screen that is not redrawn every
// frame, a paused game's).
bool notice_take_new();
