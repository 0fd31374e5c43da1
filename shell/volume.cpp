// The sound keys, F4 and F9, in a game and in the menu: the player's volume
// and mute changed, said in a notice and kept in the settings file (the
// game's sound and the menu's music follow them), the LCD look changed
// likewise, and an animated GIF started or stopped by the window.
#include <algorithm>
#include <cstdio>
#include <string>

#include "shell/notice.h"
#include "shell/output.h"
#include "shell/shell.h"
#include "shell/window_side.h"

namespace {

// The sound's volume changed by `steps` tens of percent, or muted: said and kept.
void change_sound(bool mute, int steps) {
  if (mute) settings.mute = !settings.mute;
  settings.volume = std::clamp(settings.volume + 10 * steps, 0, 100);
  if (steps != 0) settings.mute = false;
  notice_show(settings.mute ? "Sound off: M turns it on" : "Volume " + std::to_string(settings.volume) + " %");
  if (window_side() != nullptr) window_side()->music_follow_settings();
  std::string problem;
  if (!settings_save(SETTINGS_FILE, settings, problem)) {
    std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
    notice_show("Sound not kept: " + problem, 4000);
  }
}

}  // namespace

void window_mute() { change_sound(true, 0); }
void window_quieter() { change_sound(false, -1); }
void window_louder() { change_sound(false, 1); }

void window_lcd() {
  // From the look shown (a run's --lcd too): only the level is kept.
  lcd_look_t look = lcd_look();
  look.level = lcd_next_level(look.level);
  lcd_set_look(look);
  settings.lcd.level = look.level;
  static const char* const said[] = {"LCD look off: each frame exactly (F4: soft)",
                                     "LCD look soft: segments fade, with a shadow (F4: strong)",
                                     "LCD look strong: slow segments, a deeper shadow (F4: off)"};
  // Off with a contrast or unlit segments chosen: those still act.
  notice_show(look.level == lcd_level_t::off && lcd_active()
                  ? "LCD look off: no fading or shadow; the contrast and unlit segments as set (F4: soft)"
                  : said[static_cast<int>(look.level)]);
  std::string problem;
  if (!settings_save(SETTINGS_FILE, settings, problem)) {
    std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
    notice_show("LCD look not kept: " + problem, 4000);
  }
}

void window_gif() {
  if (window_side() != nullptr) window_side()->toggle_gif();
}
