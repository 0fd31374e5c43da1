// The presentation of a running game's frame, shared by every front end.
#include "game/present.h"

#include <strings.h>

#include <array>
#include <vector>

// Where the processor may have SSSE3, rows are stretched eight pixels at a
// time when it does.
#if defined(__x86_64__) && defined(__GNUC__)
#define PRESENT_SSSE3 1
#include <immintrin.h>
#endif

#include "engine/bk_sprite.h"
#include "files/files.h"
#include "game/lcd.h"

namespace {

// A window longer than this on either side is not presented at all (the
// desktop's screen surfaces could not describe it either).
constexpr uint32_t MAX_WINDOW_SIDE = 16384;

// Truncates toward zero; NaN and negative values give 0 and values past the
// range saturate (the rectangle fields then keep the low 16 bits, as a plain
// conversion would).
uint32_t truncate_unsigned(float value) {
  if (!(value >= 0.0f)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// Where the game's picture went on the screen at the last tick, and whether
// it moved since the screen was last cleared for it.
present_rect_t game_destination{};
bool clear_before_presenting = false;

bool same_rect(const present_rect_t& a, const present_rect_t& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

#if defined(PRESENT_SSSE3)
bool has_ssse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

// A row's stretch as groups of four output pixels that come from eight
// source pixels or fewer (any enlargement, or a shrink of up to 2.33 times
// such as Tower Climb's 480 columns into 233): one load of eight source
// pixels and one byte shuffle give each group, two groups a store. The
// plan depends on the two widths alone; one thread presents, so one plan
// is kept.
struct column_plan_t {
  uint32_t source_width = 0, out_width = 0;
  uint32_t grouped = 0;  // output pixels done by groups, from the first: a multiple of eight
  std::vector<uint32_t> firsts;                   // per group, its first source pixel
  std::vector<std::array<uint8_t, 16>> shuffles;  // per group, the bytes of its four pixels among the eight
};

const column_plan_t& column_plan(uint32_t source_width, uint32_t out_width) {
  static column_plan_t plan;
  if (plan.source_width == source_width && plan.out_width == out_width) return plan;
  plan = {source_width, out_width, 0, {}, {}};
  const uint32_t step = (source_width << 16) / out_width;
  for (uint32_t o = 0; o + 8 <= out_width; o += 8) {
    // Both groups' eight source pixels must lie in the row.
    uint32_t firsts[2];
    std::array<uint8_t, 16> shuffles[2];
    bool fits = true;
    for (int g = 0; g < 2 && fits; ++g) {
      firsts[g] = ((o + 4 * g) * step) >> 16;
      shuffles[g].fill(0x80);
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t offset = (((o + 4 * g + k) * step) >> 16) - firsts[g];
        shuffles[g][2 * k] = static_cast<uint8_t>(2 * offset);
        shuffles[g][2 * k + 1] = static_cast<uint8_t>(2 * offset + 1);
        fits = fits && offset < 8;
      }
      fits = fits && firsts[g] + 8 <= source_width;
    }
    if (!fits) break;
    for (int g = 0; g < 2; ++g) {
      plan.firsts.push_back(firsts[g]);
      plan.shuffles.push_back(shuffles[g]);
    }
    plan.grouped = o + 8;
  }
  return plan;
}

__attribute__((target("ssse3"))) __m128i stretch_group(const uint16_t* in, const column_plan_t& plan, uint32_t group) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + plan.firsts[group])),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.shuffles[group].data())));
}

__attribute__((target("ssse3"))) void stretch_groups(const uint16_t* in, uint16_t* out, const column_plan_t& plan) {
  for (uint32_t o = 0, g = 0; o < plan.grouped; o += 8, g += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o),
                     _mm_unpacklo_epi64(stretch_group(in, plan, g), stretch_group(in, plan, g + 1)));
}
#endif

}  // namespace

void present_stretch_row(const uint16_t* in, uint32_t source_width, uint16_t* out, uint32_t out_width) {
  const uint32_t step = (source_width << 16) / out_width;
  uint32_t o = 0;
#if defined(PRESENT_SSSE3)
  if (has_ssse3()) {
    const column_plan_t& plan = column_plan(source_width, out_width);
    stretch_groups(in, out, plan);
    o = plan.grouped;
  }
#endif
  for (uint32_t position = o * step; o < out_width; ++o, position += step) out[o] = in[position >> 16];
}

void present_clear(const pixels_t& screen) {
  for (int y = 0; y < screen.height; ++y)
    std::memset(screen.pixels + static_cast<size_t>(y) * screen.pitch, 0, static_cast<size_t>(screen.width) * screen.bytes);
}

uint64_t present_screen_hash(const pixels_t& screen) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (int y = 0; y < screen.height; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(screen.pixels + static_cast<size_t>(y) * screen.pitch);
    for (int x = 0; x < screen.width; ++x) {
      hash = (hash ^ (row[x] & 0xFF)) * 0x100000001b3u;
      hash = (hash ^ (row[x] >> 8)) * 0x100000001b3u;
    }
  }
  return hash;
}

void present_append_log(const char* line) {
  // Appended, never through a link nor into a FIFO or device named like it.
  file_append_line("zzlog.txt", line);
}

present_layout_t present_layout(uint32_t width, uint32_t height, int32_t special, bool zoom, int screen_width,
                                int screen_height) {
  // A, B: the numerators of the two ratios; hc: the rows centred vertically;
  // hd: the rows of the destination. All unsigned, so margins larger than
  // the window wrap around as they would in 32-bit arithmetic.
  uint32_t a = width, b = height, hc = height, hd = height;
  present_layout_t layout{};
  layout.band_trim = 0;
  layout.band_top = 9999;
  layout.band_end = 9999;
  const int kind = !zoom || special == 0 ? 0 : special == 2 ? 2 : 1;
  if (kind == 0) {
    layout.source = {0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  } else if (kind == 1) {
    a = width - 196;
    b = height - 325;
    hc = height - 265;
    hd = height - 265;
    layout.source = {98, 65, static_cast<uint16_t>(width - 196), static_cast<uint16_t>(height - 265)};
  } else {
    a = width - 284;
    b = height - 327;
    hc = height - 327;
    hd = height - 302;
    layout.source = {142, 101, static_cast<uint16_t>(width - 284), static_cast<uint16_t>(height - 327)};
    layout.band_trim = 17;
    layout.band_top = 125;
    layout.band_end = 225;
  }

  const float rx = static_cast<float>(static_cast<double>(a) / screen_width);
  const float ry = static_cast<float>(static_cast<double>(b) / screen_height);
  const float scale = rx >= ry ? rx : ry;
  const float dw = static_cast<float>(static_cast<uint32_t>(layout.source.w)) / scale;
  const float centred_height = static_cast<float>(hc) / scale;
  const float dh = static_cast<float>(hd) / scale;

  const float sw = static_cast<float>(screen_width);
  const float sh = static_cast<float>(screen_height);
  layout.destination.x = dw < sw ? static_cast<int16_t>(truncate_unsigned((sw - dw) * 0.5f)) : 0;
  layout.destination.y = centred_height < sh ? static_cast<int16_t>(truncate_unsigned((sh - centred_height) * 0.5f)) : 0;
  layout.destination.w = static_cast<uint16_t>(truncate_unsigned(dw));
  layout.destination.h = static_cast<uint16_t>(truncate_unsigned(dh));
  return layout;
}

int present_check_rects(const pixels_t& source, const present_rect_t& from, const pixels_t& target,
                        const present_rect_t& to, int band_top, int band_end) {
  if (from.x < 0 || from.y < 0 || from.x + from.w > source.width || from.y + from.h > source.height) return 11;
  if (to.x < 0 || to.y < 0 || to.x + to.w > target.width ||
      static_cast<int64_t>(to.y) + to.h > static_cast<int64_t>(target.height) + band_end - band_top) {
    present_append_log("Invalid dest rectangle");
    return 12;
  }
  return 0;
}

bool present_window(const uint16_t* window, uint32_t width, uint32_t height, uint32_t pitch, int32_t special,
                    bool zoom, const pixels_t& screen) {
  if (window == nullptr || width == 0 || height == 0 || width > MAX_WINDOW_SIDE || height > MAX_WINDOW_SIDE)
    return false;
  const pixels_t source{reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(window)), static_cast<int>(width),
                        static_cast<int>(height), pitch};
  const present_layout_t layout = present_layout(width, height, special, zoom, screen.width, screen.height);
  if (present_check_rects(source, layout.source, screen, layout.destination, layout.band_top, layout.band_end) != 0)
    return false;
  stretch_rows(source, layout.source, screen, layout.destination, layout.band_trim, layout.band_top, layout.band_end);
  return true;
}

int32_t special_zoom_of(const std::string& name) {
  // The games whose zoom shows one of the two special layouts, by ROM name.
  static const struct {
    const char* name;
    int32_t layout;
  } special_layouts[] = {
      {"Donkey Kong (Nintendo, Multi Screen).qvr", 2},
      {"Donkey Kong II (Nintendo, Multi Screen).qvr", 2},
      {"Lifeboat (Nintendo, Multi Screen).qvr", 1},
      {"Mario Bros. (Nintendo, Multi Screen).qvr", 1},
      {"Penguin Land (Bandai, LSI Game Double Play).qvr", 1},
  };
  for (const auto& special : special_layouts)
    if (strcasecmp(name.c_str(), special.name) == 0) return special.layout;
  return 0;
}


void game_forget_layout() {
  game_destination = present_rect_t{};
  lcd_forget();
  clear_before_presenting = true;
}

void game_note_layout(const qvlua_t* host, int32_t special) {
  const qvlua_rect_t shown = qvlua_presented_rect(host);
  present_rect_t destination{};
  if (host->fb != nullptr && shown.w > 0 && shown.h > 0)
    destination = present_layout(static_cast<uint32_t>(shown.w), static_cast<uint32_t>(shown.h), special,
                                 bIsZoomEnabled)
                      .destination;
  if (!same_rect(destination, game_destination)) {
    game_destination = destination;
    clear_before_presenting = true;
  }
}

namespace {

// Presents the game's window of its background as it is now onto `screen`;
// false when nothing was presented.
bool present_shown(const qvlua_t* host, int32_t special, const pixels_t& screen) {
  // The rectangle was checked when the game chose it, but the background may
  // have changed since: it is checked again against the one presented now.
  const qvlua_rect_t shown = qvlua_presented_rect(host);
  if (host->fb == nullptr || shown.w == 0 || shown.h == 0) return false;
  return present_window(host->fb + static_cast<size_t>(shown.y) * static_cast<uint32_t>(host->width) + shown.x,
                        static_cast<uint32_t>(shown.w), static_cast<uint32_t>(shown.h),
                        static_cast<uint32_t>(host->width) * 2, special, bIsZoomEnabled, screen);
}

// The game's clock at the last frame the LCD look was applied to (-1: none).
int64_t lcd_clock_us = -1;

}  // namespace

bool game_present(const qvlua_t* host, int32_t special, const pixels_t& screen) {
  // A picture that moved or changed size would leave the old one's edges
  // around it: the screen is cleared first.
  game_note_layout(host, special);
  const bool cleared = clear_before_presenting;
  if (clear_before_presenting) {
    present_clear(screen);
    clear_before_presenting = false;
  }
  present_shown(host, special, screen);
  return cleared;
}

void game_draw_frame(const qvlua_t* host, int32_t special, const pixels_t& screen, int64_t clock_us) {
  // The LCD look needs the background alone, and with the hidden images when
  // the unlit segments show, presented as the frame is.
  const bool looked = lcd_active();
  bool bare_presented = false;
  if (looked) {
    bare_presented = present_shown(host, special, lcd_bare_screen(screen));
    if (lcd_unlit_shown()) {
      bk_sprites_blit_hidden(LCD_UNLIT_LAYER_LIMIT);
      present_shown(host, special, lcd_unlit_screen(screen));
      bk_sprites_unblit_hidden();
    }
  }
  bk_sprites_blit();
  const bool cleared = game_present(host, special, screen);
  bk_sprites_unblit();
  if (!bare_presented) return;  // no look, or nothing presented: the screen keeps what it shows
  // The time that passed on the game's clock; a redraw of the same moment
  // (a paused game) moves nothing.
  const int64_t elapsed = clock_us < 0 ? 0 : lcd_clock_us < 0 ? -1 : clock_us - lcd_clock_us;
  if (clock_us >= 0) lcd_clock_us = clock_us;
  lcd_apply(screen, game_destination, elapsed, cleared);
}
