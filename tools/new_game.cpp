// qvr new: a small working game to start from. Its script is the authoring
// guide's Catch (tools/new_game/main.lua, compiled in); its pictures and its
// sound are drawn here, its menu pictures from its screen.
#include "tools/new_game.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

#include "files/files.h"
#include "formats/png_rgba.h"
#include "formats/wav.h"
#include "tools/menu_pictures.h"

namespace fs = std::filesystem;

// The script, as the build read it from tools/new_game/main.lua.
asm(".section .rodata\n"
    ".global qvr_new_game_main\n"
    "qvr_new_game_main:\n"
    ".incbin \"" QVR_NEW_GAME_MAIN "\"\n"
    ".global qvr_new_game_main_end\n"
    "qvr_new_game_main_end:\n"
    ".previous\n");
extern "C" const char qvr_new_game_main[];
extern "C" const char qvr_new_game_main_end[];

namespace {

// How the script's first line starts: "-- Catch: a ball falls ...".
constexpr std::string_view SCRIPT_NAME = "-- Catch:";

struct rgb_t {
  uint8_t r, g, b;
};

// A picture drawn pixel by pixel: `paint` gives each pixel's colour and
// whether it is there at all (the rest is transparent).
rle_picture_t draw(int width, int height, const std::function<bool(int, int, rgb_t&)>& paint) {
  rle_picture_t picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      rgb_t c{};
      if (!paint(x, y, c)) continue;
      uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
  return picture;
}

rgb_t mix(rgb_t a, rgb_t b, double t) {
  auto channel = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// The LCD: a pale green screen with a dark frame, the three lanes faintly
// marked and the score's corner.
rle_picture_t background() {
  const rgb_t frame{40, 44, 52}, light{196, 214, 176}, dark{164, 184, 146}, lane{150, 170, 134};
  return draw(480, 272, [&](int x, int y, rgb_t& c) {
    if (x < 8 || x >= 472 || y < 8 || y >= 264) {
      c = frame;
      return true;
    }
    c = mix(light, dark, (y - 8) / 256.0);
    for (int left : {115, 205, 305})
      if ((x == left - 6 || x == left + 46) && y > 36 && y < 262 && y % 8 < 4) c = lane;
    if (y >= 262 - 2) c = lane;
    return true;
  });
}

// The man: a dark figure, 40 × 40.
rle_picture_t man() {
  const rgb_t ink{34, 40, 36};
  return draw(40, 40, [&](int x, int y, rgb_t& c) {
    c = ink;
    const double head = std::hypot(x - 19.5, y - 7.5);
    const bool body = x >= 12 && x < 28 && y >= 15 && y < 30;
    const bool arms = y >= 16 && y < 20 && x >= 4 && x < 36;
    const bool legs = y >= 30 && ((x >= 12 && x < 18) || (x >= 22 && x < 28));
    return head < 6.5 || body || arms || legs;
  });
}

// The ball: a round dot with a light spot, 40 × 40 (as wide as the man).
rle_picture_t ball() {
  return draw(40, 40, [](int x, int y, rgb_t& c) {
    const double r = std::hypot(x - 19.5, y - 19.5);
    if (r >= 11) return false;
    c = std::hypot(x - 16.0, y - 16.0) < 3.5 ? rgb_t{120, 130, 122} : rgb_t{34, 40, 36};
    return true;
  });
}

// A digit of seven segments, 20 × 28.
rle_picture_t digit(int d) {
  // Segments a to g, lit for each digit.
  static const char* const lit[] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
  const std::string segments = lit[d];
  auto on = [&](char s) { return segments.find(s) != std::string::npos; };
  return draw(20, 28, [&](int x, int y, rgb_t& c) {
    c = {34, 40, 36};
    const bool top = y < 3 && x >= 3 && x < 17, middle = y >= 12 && y < 15 && x >= 3 && x < 17,
               bottom = y >= 25 && x >= 3 && x < 17;
    const bool left = x < 3, right = x >= 17, upper = y >= 2 && y < 13, lower = y >= 14 && y < 26;
    return (on('a') && top) || (on('g') && middle) || (on('d') && bottom) || (on('f') && left && upper) ||
           (on('b') && right && upper) || (on('e') && left && lower) || (on('c') && right && lower);
  });
}

// A short beep: 0.08 s of a soft square wave at 880 Hz, as ROM samples.
std::vector<uint8_t> beep_samples() {
  std::vector<uint8_t> samples;
  const int count = 44100 * 8 / 100;
  for (int i = 0; i < count; ++i) {
    const double fade = 1.0 - static_cast<double>(i) / count;
    const auto value = static_cast<int16_t>(((i * 880 * 2 / 44100) % 2 ? 1 : -1) * 6000 * fade);
    samples.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    samples.push_back(static_cast<uint8_t>(value));
  }
  return samples;
}

// The game's screen at its start: the ball falling and the man under it.
rle_picture_t screen() {
  rle_picture_t screen = background();
  auto paste = [&](const rle_picture_t& picture, int left, int top) {
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const uint8_t* from = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
        if (from[3] == 0) continue;
        uint8_t* to = &screen.rgba[(static_cast<size_t>(top + y) * screen.width + left + x) * 4];
        std::copy(from, from + 4, to);
      }
  };
  paste(ball(), 205, 120);
  paste(man(), 205, 222);
  return screen;
}

// Why `title` cannot name the game's files, or "".
std::string title_problem(const std::string& title) {
  if (title.empty() || title == "." || title == "..") return "cannot name a game \"" + title + "\"";
  for (unsigned char c : title)
    if (c == '/' || c < 32 || c == 127)
      return "the title \"" + title + "\" cannot name files: it holds \"/\" or a control character";
  // NAME_mini.png, the longest of its files' names, within a file name's 255 bytes.
  if (title.size() > 255 - std::string_view("_mini.png").size()) return "the title is too long to name files";
  return "";
}

}  // namespace

bool new_game(const fs::path& folder, const std::string& title, std::string& problem) {
  const fs::path normal = folder.lexically_normal();
  const std::string name =
      !title.empty() ? title
                     : (normal.filename().string().empty() ? normal.parent_path() : normal).filename().string();
  if (problem = title_problem(name); !problem.empty()) {
    if (title.empty()) problem = "cannot name a game after " + folder.string() + " (--title names it)";
    return false;
  }
  // Made whole or not at all: a failure (a full disk) leaves no file of it behind.
  folder_writer_t writer;
  if (!folder_begin(writer, folder.string())) {
    problem = writer.problem;
    return false;
  }
  std::string script(qvr_new_game_main, static_cast<size_t>(qvr_new_game_main_end - qvr_new_game_main));
  // The script's first line names the game it became.
  if (!title.empty() && script.rfind(SCRIPT_NAME, 0) == 0) script.replace(0, SCRIPT_NAME.size(), "-- " + title + ":");
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"main.lua", std::vector<uint8_t>(script.begin(), script.end())},
      {"background.png", png_encode_rgba(background())},
      {"man.png", png_encode_rgba(man())},
      {"ball.png", png_encode_rgba(ball())},
  };
  for (int d = 0; d <= 9; ++d) files.push_back({"digit" + std::to_string(d) + ".png", png_encode_rgba(digit(d))});
  std::vector<uint8_t> wav;
  if (!snd_to_wav(beep_samples(), wav, problem)) return false;
  files.push_back({"beep.wav", wav});
  // The menu's pictures of the ROM "NAME.qvr": img/NAME.jpg and img/NAME_mini.png.
  const menu_pictures_t pictures = menu_pictures_draw(screen(), menu_label_of(name, true), MENU_DEFAULT_COLOUR);
  files.push_back({"menu/" + name + "_mini.png", pictures.small_png});
  files.push_back({"menu/" + name + ".jpg", pictures.large_jpeg});
  for (const auto& [file, bytes] : files)
    if (!folder_write(writer, file, bytes)) break;
  if (folder_finish(writer)) return true;
  problem = writer.problem;
  return false;
}
