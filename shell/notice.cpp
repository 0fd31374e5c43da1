// Notices: one line of white text on a dark band at the foot of the screen.
#include "shell/notice.h"

#include "platform/platform.h"

namespace {

std::string notice_text;
uint32_t notice_until = 0;
bool notice_showing = false;
TTF_Font* notice_font = nullptr;
SDL_Surface* rendered = nullptr;  // the notice's line, and the text it was rendered from
std::string rendered_text;

constexpr int BAND_HEIGHT = 20;
constexpr int FONT_POINTS = 12;

}  // namespace

void notice_show(const std::string& text, uint32_t ms) {
  notice_text = text;
  notice_until = platform_ticks() + ms;
  notice_showing = true;
}

bool notice_draw(SDL_Surface* screen, uint32_t now_ms) {
  if (!notice_showing || screen == nullptr || static_cast<int32_t>(notice_until - now_ms) <= 0) return false;
  if (notice_font == nullptr) notice_font = builtin_font(FONT_POINTS);
  SDL_Rect band = {0, static_cast<Sint16>(screen->h - BAND_HEIGHT), static_cast<Uint16>(screen->w), BAND_HEIGHT};
  SDL_FillRect(screen, &band, SDL_MapRGB(screen->format, 24, 24, 32));
  if (notice_font == nullptr) return true;
  // The line is rendered once for each notice, not at every frame.
  if (rendered == nullptr || rendered_text != notice_text) {
    if (rendered != nullptr) SDL_FreeSurface(rendered);
    rendered_text = notice_text;
    // Too long for the screen: the end is cut with "…".
    std::string text = notice_text;
    int w = 0, h = 0;
    while (text.size() > 1 && TTF_SizeUTF8(notice_font, (text + "…").c_str(), &w, &h) == 0 && w > screen->w - 12) {
      text.pop_back();
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    }
    if (text != notice_text) text += "…";
    const SDL_Color white = {255, 255, 255, 0};
    rendered = TTF_RenderUTF8_Blended(notice_font, text.c_str(), white);
  }
  if (rendered == nullptr) return true;
  SDL_Rect at = {6, static_cast<Sint16>(band.y + (BAND_HEIGHT - rendered->h) / 2), 0, 0};
  SDL_BlitSurface(rendered, nullptr, screen, &at);
  return true;
}

bool notice_take_ended(uint32_t now_ms) {
  if (!notice_showing || static_cast<int32_t>(notice_until - now_ms) > 0) return false;
  notice_showing = false;
  return true;
}

void notice_hide() { notice_until = platform_ticks(); }
