// The game selection menu: the names in roms/ on the menu background with the
// highlighted game's pictures and the menu music, until Cross chooses one.
// The menu's module (shell/menu.h) holds it alone.
#include "shell/menu.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <SDL/SDL_mixer.h>
#include <SDL/SDL_ttf.h>
#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "files/home.h"
#include "platform/window.h"
#include "shell/notice.h"
#include "shell/commands.h"
#include "shell/output.h"
#include "shell/shell.h"
#include "shell/window.h"

const char MENU_NO_GAMES_TEXT[] = "No games in roms/";

namespace {

const char achPath[] = "roms/";
const char FONT_FILE[] = "tahoma.ttf";
const char MUSIC_FILE[] = "snd/music.mp3";
const char BACKGROUND_FILE[] = "img/menu.png";
const char CURSOR_FILE[] = "img/cursor.png";
const char PANEL_FILE[] = "img/rectangle.png";
const char BUTTON_SOUND_FILE[] = "snd/button.wav";

constexpr int PANEL_X = 20, PANEL_Y = 80, PANEL_WIDTH = 306;
// The footer naming the keys, under the panel.
constexpr int FOOTER_Y = 249, FOOTER_HEIGHT = 20;
constexpr int HEADING_X = 40, HEADING_Y = 85;
constexpr int CURSOR_X = 40, NAME_X = 56, NAME_WIDTH = 265;
constexpr int FIRST_ROW_Y = 99, ROW_HEIGHT = 14;
constexpr int LARGE_PICTURE_X = 0, LARGE_PICTURE_Y = 60;
constexpr int SMALL_PICTURE_X = 340, SMALL_PICTURE_Y = 86;
constexpr uint32_t PASS_PAUSE_MS = 75;
constexpr uint32_t CONFIRMATION_MS = 1000;

// posCursor, posCursorEnPantallaListado and avanceCursorListado: kept from one
// call to the next, so the menu comes back with the same game highlighted.
menu_cursor_t cursor;
int32_t phaserChannel = -1;
// The mixer has the audio device (the menu is showing).
bool menu_audio_open = false;

// A menu picture: magenta is transparent, and the converted copy blits fast.
SDL_Surface* load_keyed_picture(const char* path) {
  SDL_Surface* loaded = IMG_Load(path);
  if (loaded == nullptr) return nullptr;
  SDL_SetColorKey(loaded, SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(loaded->format, 255, 0, 255));
  SDL_Surface* converted = SDL_DisplayFormatAlpha(loaded);
  SDL_FreeSurface(loaded);
  return converted;
}

void blit_at(SDL_Surface* picture, int x, int y, SDL_Rect* part = nullptr) {
  if (picture == nullptr) return;
  SDL_Rect where{static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(picture, part, screen, &where);
}

// A game's picture, drawn as it is; a missing one is simply not drawn.
void draw_game_picture(const std::string& path, int x, int y) {
  SDL_Surface* picture = IMG_Load(path.c_str());
  if (picture == nullptr) return;
  blit_at(picture, x, y);
  SDL_FreeSurface(picture);
}

// White text with its left `max_width` pixels shown. Names on this system are
// UTF-8, so they are rendered as such.
void draw_text(const std::string& text, int x, int y, int max_width) {
  if (font == nullptr || text.empty()) return;
  const SDL_Color white{255, 255, 255, 0};
  SDL_Surface* rendered = TTF_RenderUTF8_Solid(font, text.c_str(), white);
  if (rendered == nullptr) return;
  SDL_Rect part{0, 0, static_cast<Uint16>(std::min(rendered->w, max_width)), static_cast<Uint16>(rendered->h)};
  blit_at(rendered, x, y, &part);
  SDL_FreeSurface(rendered);
}

int text_width(const std::string& text) {
  int width = 0;
  if (font == nullptr || text.empty() || TTF_SizeUTF8(font, text.c_str(), &width, nullptr) != 0) return 0;
  return width;
}

// A name as it fits its row: a long one ends in an ellipsis.
std::string fitted_name(const std::string& name) {
  const bool has_ellipsis = font != nullptr && TTF_GlyphIsProvided(font, 0x2026) != 0;
  return fit_text(name, NAME_WIDTH, has_ellipsis ? "\u2026" : "...", text_width);
}

// A small white triangle pointing up or down, `width` pixels wide, its top at y.
void draw_arrow(int x, int y, int width, bool up) {
  const Uint32 white = SDL_MapRGB(screen->format, 255, 255, 255);
  for (int row = 0; row < (width + 1) / 2; ++row) {
    const int half = up ? row : (width + 1) / 2 - 1 - row;
    SDL_Rect line{static_cast<Sint16>(x + width / 2 - half), static_cast<Sint16>(y + row),
                  static_cast<Uint16>(2 * half + 1), 1};
    SDL_FillRect(screen, &line, white);
  }
}

// When the list is longer than its rows: where the highlight is among all
// the names, on the heading's line, with arrows for names above and below.
void draw_scroll_mark(int32_t count) {
  if (count <= MENU_VISIBLE_ROWS) return;
  const std::string where = std::to_string(cursor.posCursor + 1) + "/" + std::to_string(count);
  const int right = NAME_X + NAME_WIDTH;
  const int text_x = right - text_width(where);
  draw_text(where, text_x, HEADING_Y, NAME_WIDTH);
  if (cursor.avanceCursorListado > 0) draw_arrow(text_x - 20, HEADING_Y + 4, 7, true);
  if (cursor.avanceCursorListado + MENU_VISIBLE_ROWS < count) draw_arrow(text_x - 11, HEADING_Y + 5, 7, false);
}

void draw_list(const std::vector<std::string>& names, SDL_Surface* panel, SDL_Surface* cursor_picture) {
  blit_at(panel, PANEL_X, PANEL_Y);
  draw_text("Select game:", HEADING_X, HEADING_Y, INT_MAX);
  if (names.empty()) {
    draw_text(MENU_NO_GAMES_TEXT, NAME_X, FIRST_ROW_Y, NAME_WIDTH);
    draw_text("Copy .qvr files there and start again.", NAME_X, FIRST_ROW_Y + 2 * ROW_HEIGHT, NAME_WIDTH);
    return;
  }
  for (int32_t row = 0; row < MENU_VISIBLE_ROWS; ++row) {
    const int64_t entry = int64_t{cursor.avanceCursorListado} + row;
    if (entry >= static_cast<int64_t>(names.size())) break;
    const int y = FIRST_ROW_Y + ROW_HEIGHT * row;
    if (entry == cursor.posCursor) blit_at(cursor_picture, CURSOR_X, y);
    draw_text(fitted_name(names[static_cast<size_t>(entry)]), NAME_X, y, NAME_WIDTH);
  }
  draw_scroll_mark(static_cast<int32_t>(std::min<size_t>(names.size(), INT32_MAX)));
}

[[noreturn]] void end_for_missing_file(const char* name, const char* why) {
  std::fprintf(stderr, "qvplay: cannot load %s in %s: %s\n", name, std::filesystem::current_path().c_str(), why);
  std::exit(1);
}

// The confirmation sound, heard out before the mixer closes.
void play_confirmation() {
  SDL_RWops* stream = SDL_RWFromFile(BUTTON_SOUND_FILE, "rb");
  if (stream == nullptr) return;
  Mix_Chunk* sound = Mix_LoadWAV_RW(stream, 1);
  if (sound == nullptr) return;
  phaserChannel = Mix_PlayChannelTimed(-1, sound, 0, -1);
  SDL_Delay(CONFIRMATION_MS);
  if (phaserChannel != -1 && Mix_Playing(phaserChannel)) Mix_HaltChannel(phaserChannel);
  Mix_FreeChunk(sound);
}

}  // namespace

menu_pass_t menu_move(menu_cursor_t& state, uint32_t buttons, int32_t count) {
  menu_pass_t pass;
  const int32_t last = count - 1;
  if ((buttons & PSP_CROSS) && state.posCursor >= 0 && state.posCursor < count) {
    pass.chosen = true;
    pass.chosen_index = state.posCursor;
  }
  if ((buttons & (PSP_DOWN | PSP_RTRIGGER)) && state.posCursor < last) {
    if (state.posCursorEnPantallaListado < MENU_VISIBLE_ROWS - 1)
      ++state.posCursorEnPantallaListado;
    else
      ++state.avanceCursorListado;
    ++state.posCursor;
    pass.moved = true;
    if (buttons & PSP_RTRIGGER) pass.fast = true;
  }
  if ((buttons & (PSP_UP | PSP_LTRIGGER)) && state.posCursor > 0) {
    if (state.posCursorEnPantallaListado > 0)
      --state.posCursorEnPantallaListado;
    else
      --state.avanceCursorListado;
    --state.posCursor;
    pass.moved = true;
    if (buttons & PSP_LTRIGGER) pass.fast = true;
  }
  return pass;
}

uint32_t menu_repeat(menu_repeat_t& repeat, uint32_t buttons, uint32_t now_ms) {
  constexpr uint32_t DIRECTIONS = PSP_UP | PSP_DOWN | PSP_LTRIGGER | PSP_RTRIGGER;
  const uint32_t held = buttons & DIRECTIONS;
  const bool newly_pressed = (held & ~repeat.held) != 0;
  repeat.held = held;
  if (newly_pressed) {
    repeat.since_ms = now_ms;
    return buttons;
  }
  if (held != 0 && now_ms - repeat.since_ms >= MENU_REPEAT_DELAY_MS) return buttons;
  return buttons & ~DIRECTIONS;
}

uint32_t menu_ignore_held(uint32_t& ignored, uint32_t buttons) {
  ignored &= buttons;
  return buttons & ~ignored;
}

int menu_music_level(const settings_t& chosen) {
  return chosen.mute ? 0 : MENU_MUSIC_FULL * std::clamp(chosen.volume, 0, 100) / 100;
}

void menu_music_follow_settings() {
  if (!menu_audio_open) return;
  Mix_VolumeMusic(menu_music_level(settings));
  Mix_Volume(-1, menu_music_level(settings));
}

void menu_fit_cursor(menu_cursor_t& state, int32_t count) {
  if (count <= 0) {
    state = menu_cursor_t{};
    return;
  }
  if (state.posCursor < count) return;
  state.posCursor = count - 1;
  state.posCursorEnPantallaListado = std::min(state.posCursorEnPantallaListado, state.posCursor);
  state.avanceCursorListado = state.posCursor - state.posCursorEnPantallaListado;
}

std::vector<std::string> menu_list_names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string menu_footer_text(std::string (*key_name)(uint32_t bit)) {
  std::string text;
  auto piece = [&](std::initializer_list<uint32_t> bits, const char* word) {
    if (!text.empty()) text += "   ";
    for (uint32_t bit : bits)
      if (const std::string cap = settings_key_cap(key_name(bit)); !cap.empty()) text += cap + " ";
    text += word;
  };
  piece({PSP_UP, PSP_DOWN}, "SELECT");
  piece({PSP_LTRIGGER, PSP_RTRIGGER}, "SCROLL");
  piece({PSP_CROSS}, "PLAY");
  return text;
}

// The menu's pictures; its font may be missing (the built-in one stands in).
bool menu_check_assets(std::string& missing) {
  for (const char* path : {BACKGROUND_FILE, CURSOR_FILE, PANEL_FILE}) {
    SDL_Surface* picture = IMG_Load(path);
    if (picture == nullptr) {
      missing = path;
      return false;
    }
    SDL_FreeSurface(picture);
  }
  return true;
}

void vdSelectApp() {
  // The mixer owns the audio device only while the menu is shown. Without a
  // device the menu is silent; Debian's mixer plays MP3 (through libmad)
  // although Mix_Init does not say so, so that is never asked.
  const bool audio_open = Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096) == 0;
  menu_audio_open = audio_open;
  menu_music_follow_settings();
  Mix_Music* music = audio_open ? Mix_LoadMUS(MUSIC_FILE) : nullptr;
  if (music != nullptr) Mix_PlayMusic(music, -1);

  SDL_Surface* background = load_keyed_picture(BACKGROUND_FILE);
  SDL_Surface* cursor_picture = load_keyed_picture(CURSOR_FILE);
  SDL_Surface* panel = load_keyed_picture(PANEL_FILE);
    const std::string footer = menu_footer_text(platform_key_name);
  // Over the background's own band, which a game's picture may cover with
  // keys drawn into it.
  auto draw_footer = [&] {
    SDL_Rect band{PANEL_X, FOOTER_Y - 2, PANEL_WIDTH, FOOTER_HEIGHT};
    blit_at(background, band.x, band.y, &band);
    draw_text(footer, PANEL_X + (PANEL_WIDTH - text_width(footer)) / 2, FOOTER_Y, PANEL_WIDTH);
  };
  // Start-up checks these files (menu_check_assets); they can still vanish
  // while a game runs, and the menu is no menu without them.
  if (font == nullptr) end_for_missing_file(FONT_FILE, "the font is not open");
  if (background == nullptr) end_for_missing_file(BACKGROUND_FILE, IMG_GetError());
  if (cursor_picture == nullptr) end_for_missing_file(CURSOR_FILE, IMG_GetError());
  if (panel == nullptr) end_for_missing_file(PANEL_FILE, IMG_GetError());
  blit_at(background, 0, 0);
  draw_footer();

  const std::vector<std::string> names = menu_list_names(achPath);
  const auto count = static_cast<int32_t>(std::min<size_t>(names.size(), INT32_MAX));
  menu_fit_cursor(cursor, count);

  bool pictures_shown = false;
  bool first_pass = true;
  bool leave = false;
  // An Escape that left a game does not also leave the menu.
  commands_forget();
  menu_repeat_t repeat;
  // L and R, or any button, held at the game's last sample do nothing here
  // until they are let go.
  uint32_t ignored = ancientButtons;
  while (!leave) {
    const uint32_t buttons = menu_ignore_held(ignored, platform_read_buttons());
    const menu_pass_t pass = menu_move(cursor, menu_repeat(repeat, buttons, SDL_GetTicks()), count);
    if (command_take(command_t::back) || command_take(command_t::quit)) shell_quit();
    // The sound keys, as in a game.
    for (int n = command_take_all(command_t::mute); n > 0; --n) window_mute();
    for (int n = command_take_all(command_t::quieter); n > 0; --n) window_quieter();
    for (int n = command_take_all(command_t::louder); n > 0; --n) window_louder();
    if (pass.chosen) {
      achAppSeleccionada = names[static_cast<size_t>(pass.chosen_index)];
      bIsZoomEnabled = false;
      leave = true;
    }
    if (pass.moved) pictures_shown = false;
    bool redraw_list = pass.moved || first_pass;
    if (!pass.moved && !pictures_shown) {
      // The background goes under the pictures again, so a game without
      // pictures never shows those of the game highlighted before it.
      blit_at(background, 0, 0);
      if (count > 0) {
        const std::string& name = names[static_cast<size_t>(cursor.posCursor)];
        draw_game_picture(home_large_picture_path(name), LARGE_PICTURE_X, LARGE_PICTURE_Y);
        draw_game_picture(home_small_picture_path(name), SMALL_PICTURE_X, SMALL_PICTURE_Y);
      }
      draw_footer();
      pictures_shown = true;
      redraw_list = true;
    }
    if (redraw_list) draw_list(names, panel, cursor_picture);
    window_show_frame(false);  // with the notices over the menu
    if (!pass.fast) SDL_Delay(PASS_PAUSE_MS);
    first_pass = false;
  }

  SDL_FreeSurface(background);
  SDL_FreeSurface(cursor_picture);
  SDL_FreeSurface(panel);
  if (music != nullptr) {
    Mix_HaltMusic();
    Mix_FreeMusic(music);
  }
  if (audio_open) {
    play_confirmation();
    Mix_CloseAudio();
    menu_audio_open = false;
  }
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  platform_flip(screen);
}

extern "C" const menu_side_t qvplay_menu_side = {menu_check_assets, vdSelectApp, menu_music_follow_settings};
