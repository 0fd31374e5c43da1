// The window's module: SDL's start, the settings file applied to the window
// and its keys, the window with its font, SDL's end, the menu's module
// loaded when the menu is first needed, and the table through which the
// program reaches all that the window does (shell/window_side.h).
#include "shell/window.h"

#include <SDL/SDL_ttf.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window.h"
#include "shell/cli.h"
#include "shell/ending.h"
#include "shell/menu.h"
#include "shell/notice.h"
#include "shell/output.h"
#include "shell/window_side.h"

SDL_Surface* screen = nullptr;
TTF_Font* font = nullptr;
SDL_AudioSpec desired;

namespace {

// Why the window could not open, read from SDL_GetError right after the call
// that failed, before anything else (the font, say) can set it.
std::string window_problem;

// A failure of the window system is tried once more after a moment: SDL
// 1.2's X11 start-up now and then fails on a display that works.
void try_again_after(const char* what) {
  std::fprintf(stderr, "qvplay: %s failed (%s): trying again\n", what, window_problem.c_str());
  SDL_Delay(200);
}

// No SDL_INIT_TIMER: the player uses no SDL timer (SDL_AddTimer,
// SDL_SetTimer), and that subsystem's thread wakes every millisecond for
// nothing. SDL_GetTicks and SDL_Delay work without it: SDL 1.2 starts its
// tick count in every SDL_Init.
bool start_sdl() {
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) == 0) return true;
  window_problem = SDL_GetError();
  SDL_Quit();
  return false;
}

SDL_Surface* open_screen() {
  SDL_Surface* opened = platform_open_screen(qvplay_options.platform);
  if (opened == nullptr) window_problem = SDL_GetError();
  return opened;
}

bool is_key_name(const std::string& name) {
  int key = 0;
  return platform_key_by_name(name, key);
}

void apply_settings() {
  std::vector<std::string> problems;
  settings = settings_load(SETTINGS_FILE, problems, is_key_name);
  for (const std::string& problem : problems) std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
  // The first on the screen too; the rest are on standard error.
  if (!problems.empty())
    notice_show(problems[0] + (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : ""),
                6000);
  if (settings.scale != 0 && !qvplay_options.scale_given) qvplay_options.platform.scale = settings.scale;
  if (settings.fullscreen >= 0 && !qvplay_options.fullscreen_given)
    qvplay_options.platform.fullscreen = settings.fullscreen == 1;
  if (settings.smooth >= 0 && !qvplay_options.scaling_given) qvplay_options.platform.smooth = settings.smooth == 1;
  // --lcd holds for the run and is not kept; F4 goes on from it.
  lcd_look_t look = settings.lcd;
  std::string ignored;
  if (!qvplay_options.lcd.empty()) lcd_look_parse(qvplay_options.lcd, look, ignored);
  lcd_set_look(look);
  for (const key_binding_t& binding : settings.keys) {
    uint32_t bit = 0;
    game_button_bits(binding.button, bit);
    std::vector<int> keys;
    for (const std::string& name : binding.keys) {
      int key = 0;
      if (platform_key_by_name(name, key)) keys.push_back(key);
    }
    platform_bind_keys(bit, keys);
  }
}

void clear_screen() {
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  platform_flip(screen);
}

// The menu's module, once the menu was needed: a game started at once never
// loads SDL_image and SDL_mixer.
const menu_side_t* menu_loaded = nullptr;

const menu_side_t& menu() {
  if (menu_loaded != nullptr) return *menu_loaded;
  std::string problem;
  void* module = shell_load_module("qvplay_menu.so", false, problem);
  if (module != nullptr) {
    menu_loaded = static_cast<const menu_side_t*>(dlsym(module, QVPLAY_MENU_SIDE_SYMBOL));
    if (menu_loaded == nullptr) problem = "the menu's module has no " QVPLAY_MENU_SIDE_SYMBOL;
  }
  if (menu_loaded == nullptr) {
    std::fprintf(stderr, "qvplay: cannot open the menu: %s\n", problem.c_str());
    end_program(1);
  }
  return *menu_loaded;
}

void choose_game() { menu().choose_game(); }

// The music plays only while the menu shows.
void music_follow_settings() {
  if (menu_loaded != nullptr) menu_loaded->music_follow_settings();
}

}  // namespace

void window_start() {
  platform_begin_window();
  platform_hold_display(true);
  bool started = start_sdl();
  if (!started) {
    try_again_after("starting SDL");
    started = start_sdl();
  }
  apply_settings();
  shell_name_keys_for_help();
  TTF_Init();
  if (started) screen = open_screen();
  if (started && screen == nullptr) {
    try_again_after("opening the window");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) screen = open_screen();
    else window_problem = SDL_GetError();
  }
  if (screen == nullptr && window_problem.empty()) window_problem = "the video mode was refused";
  SDL_ShowCursor(SDL_DISABLE);
  platform_hold_display(false);
  audio_fill_desired(&desired, qvplay_options.audio_frames > 0 ? qvplay_options.audio_frames : AUDIO_FRAMES_DEFAULT);
  font = TTF_OpenFont("tahoma.ttf", 12);
  if (font == nullptr) {
    // The menu and its screens are written with the built-in font instead.
    if (!direct_start())
      std::fprintf(stderr, "qvplay: no tahoma.ttf in %s: the menu uses the built-in font\n",
                   std::filesystem::current_path().c_str());
    font = builtin_font(12);
  }
  // Without a window nothing could be seen, nor the program closed.
  if (screen == nullptr) {
    std::fprintf(stderr, "qvplay: cannot open a window: %s\n", window_problem.c_str());
    end_program(1);
  }
  player_screen = screen_pixels(screen);
  // The menu and its error screens need the font and the menu pictures; a
  // game started at once does not.
  if (!direct_start()) {
    std::string missing;
    if (font == nullptr || !menu().check_assets(missing)) {
      if (missing.empty()) missing = "tahoma.ttf";
      std::fprintf(stderr, "qvplay: cannot open %s in %s\n", missing.c_str(),
                   std::filesystem::current_path().c_str());
      end_program(1);
    }
  }
}

void window_end() {
  if (font != nullptr) TTF_CloseFont(font);
  TTF_Quit();
  SDL_Quit();
}

extern "C" const window_side_t qvplay_window_side = {
    window_start,      choose_game,       &window_output,        window_draw_start_error, clear_screen,
    window_draw_load_progress, window_toggle_gif, music_follow_settings, window_end,
};
