// Notices: a line of text at the foot of the screen for a moment, or a panel
// of lines at its top until it is hidden, as the player shows them; the
// window's module draws them (shell/notice_draw.cpp).
#include "shell/notice.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace {

notice_shown_t shown;
bool notice_new = false;   // since the last notice_take_new
bool panel_ended = false;  // since the last notice_take_ended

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
  shown.text = text;
  shown.lines = std::max(lines, 1);
  shown.until_ms = platform_ticks() + ms;
  shown.showing = true;
  notice_new = true;
}

bool notice_take_new() { return std::exchange(notice_new, false); }

void notice_show_panel(const std::vector<std::string>& lines) {
  shown.panel = lines;
  ++shown.panel_changes;
}

void notice_hide_panel() {
  if (shown.panel.empty()) return;
  shown.panel.clear();
  ++shown.panel_changes;
  panel_ended = true;
}

bool notice_panel_showing() { return !shown.panel.empty(); }

const notice_shown_t& notice_shown() { return shown; }

bool notice_covers(uint32_t now_ms) {
  return !shown.panel.empty() || (shown.showing && static_cast<int32_t>(shown.until_ms - now_ms) > 0);
}

bool notice_take_ended(uint32_t now_ms) {
  if (std::exchange(panel_ended, false)) return true;
  if (!shown.showing || static_cast<int32_t>(shown.until_ms - now_ms) > 0) return false;
  shown.showing = false;
  return true;
}

void notice_hide() { shown.until_ms = platform_ticks(); }
