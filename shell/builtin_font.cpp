// The player's own font, compiled into the program: notices, banners and, when
// the run directory lacks its menu font, the menu and its screens are written
// with it, wherever the player is started from.
#include "shell/window.h"

#include <SDL/SDL_ttf.h>

#include "platform/embedded_file.h"

// DejaVu Sans (Debian's fonts-dejavu-core), the file the build found.
QVPLAY_EMBED_FILE(qvplay_builtin_font, QVPLAY_BUILTIN_FONT);

TTF_Font* builtin_font(int points) {
  SDL_RWops* bytes = SDL_RWFromConstMem(qvplay_builtin_font, static_cast<int>(qvplay_builtin_font_end - qvplay_builtin_font));
  if (bytes == nullptr) return nullptr;
  return TTF_OpenFontRW(bytes, 1, points);
}
