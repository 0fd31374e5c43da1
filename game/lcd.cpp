// The LCD look: each screen pixel of the presented area worked out from the
// frame, the bare background and the unlit segments, then moved toward that
// colour by the time that passed.
#include "game/lcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "rom/qvrom.h"

namespace {

lcd_look_t look;
lcd_wish_t wish = lcd_wish_t::none;

// The screens beside the frame, and the state of the liquid crystal: each
// channel of each pixel with ten bits below red's and blue's five and nine
// below green's six.
std::vector<uint16_t> bare, unlit;
std::vector<int16_t> red, green, blue;
int screen_width = 0, screen_height = 0;
present_rect_t last_area{};
bool have_state = false;

// Which pixels of the last three rows are lit: -1 or 0, two columns of 0
// before the first so that a row can look up and left.
constexpr int MASK_LEAD = 2;
std::vector<int16_t> masks[3];

// What one row needs besides its pixels. Every value of the row's work fits
// 16 bits, so that the compiler does sixteen pixels at once.
struct kernel_t {
  int16_t contrast;  // 128ths: lit segments' distance from the background
  int16_t unlit;     // 256ths of an unlit segment's colour over the background
  // How much a lit pixel up and left darkens the background, in 256ths: one
  // row and column away, two of each, and one and two.
  int16_t shade11, shade22, shade12, shade21;
  int16_t rise, fall;  // 32768ths of the way to the new colour, this frame
};

// One step of a channel toward `target` (both in the state's fixed point, at
// most 32256): `rate` 32768ths of the way, rounded, and at least one unit
// while the rate is not 0, so that a pixel comes to rest exactly on its colour.
inline int16_t step_toward(int16_t state, int16_t target, int16_t rate) {
  const auto distance = static_cast<int16_t>(target - state);
  const auto step = static_cast<int16_t>((((distance * rate) >> 14) + 1) >> 1);
  const auto least = static_cast<int16_t>(rate != 0 ? (distance > 0) - (distance < 0) : 0);
  return static_cast<int16_t>(state + (step != 0 ? step : least));
}

// One channel of a pixel as the look shows it, before the liquid crystal:
// a lit segment's (`frame`) distance from the background (`bare`) by the
// contrast; else the background with a trace of the unlit segment
// (`unlit`), darkened by the shadow (256ths).
inline int16_t channel_look(int16_t frame, int16_t bare, int16_t unlit, bool lit, int16_t shade, int16_t top,
                            const kernel_t& kernel) {
  // Each product fits 16 bits: channels are at most 63, the contrast at most
  // 256, the unlit share at most 96, the shadow's complement at most 256.
  const auto times_contrast = static_cast<int16_t>(static_cast<int16_t>(frame - bare) * kernel.contrast);
  const auto apart = static_cast<int16_t>(static_cast<int16_t>(times_contrast + 64) >> 7);
  const auto contrasted = std::min<int16_t>(std::max<int16_t>(static_cast<int16_t>(bare + apart), 0), top);
  const auto times_unlit = static_cast<int16_t>(static_cast<int16_t>(unlit - bare) * kernel.unlit);
  const auto traced = static_cast<int16_t>(bare + (static_cast<int16_t>(times_unlit + 128) >> 8));
  const auto shaded = static_cast<uint16_t>((lit ? contrasted : traced) * static_cast<int16_t>(256 - shade));
  return static_cast<int16_t>(shaded >> 8);
}

// One row of the area: `frame` in, the look out in its place. `lit_above`
// and `lit_two_above` are the masks of the rows above, already at the row's
// first column. Written without branches, so that the compiler does many
// pixels at once.
// How a row's liquid crystal moves: not at all (no persistence), toward the
// new colours, or onto them at once.
enum class crystal_t { none, moving, afresh };

template <crystal_t Crystal>
inline void look_row(uint16_t* __restrict frame, const uint16_t* __restrict bare_row,
                     const uint16_t* __restrict unlit_row, const int16_t* __restrict lit_above,
                     const int16_t* __restrict lit_two_above, int16_t* __restrict red_row,
                     int16_t* __restrict green_row, int16_t* __restrict blue_row, int count, const kernel_t& kernel) {
  const kernel_t k = kernel;
  for (int x = 0; x < count; ++x) {
    const uint16_t f = frame[x], b = bare_row[x], u = unlit_row[x];
    const bool lit = f != b;
    const auto shadow = static_cast<int16_t>((lit_above[x - 1] & k.shade11) + (lit_two_above[x - 2] & k.shade22) +
                                             (lit_two_above[x - 1] & k.shade12) + (lit_above[x - 2] & k.shade21));
    const auto shade = static_cast<int16_t>(lit ? 0 : shadow);
    auto r = channel_look(static_cast<int16_t>(f >> 11), static_cast<int16_t>(b >> 11), static_cast<int16_t>(u >> 11),
                          lit, shade, 31, k);
    auto g = channel_look(static_cast<int16_t>((f >> 5) & 63), static_cast<int16_t>((b >> 5) & 63),
                          static_cast<int16_t>((u >> 5) & 63), lit, shade, 63, k);
    auto bl = channel_look(static_cast<int16_t>(f & 31), static_cast<int16_t>(b & 31), static_cast<int16_t>(u & 31),
                           lit, shade, 31, k);
    if constexpr (Crystal == crystal_t::afresh) {
      red_row[x] = static_cast<int16_t>(r << 10);
      green_row[x] = static_cast<int16_t>(g << 9);
      blue_row[x] = static_cast<int16_t>(bl << 10);
    } else if constexpr (Crystal == crystal_t::moving) {
      // A segment darkens with the rise time; the background it leaves
      // clears with the fall time.
      const int16_t rate = lit || shade != 0 ? k.rise : k.fall;
      const int16_t sr = step_toward(red_row[x], static_cast<int16_t>(r << 10), rate);
      const int16_t sg = step_toward(green_row[x], static_cast<int16_t>(g << 9), rate);
      const int16_t sb = step_toward(blue_row[x], static_cast<int16_t>(bl << 10), rate);
      red_row[x] = sr;
      green_row[x] = sg;
      blue_row[x] = sb;
      r = static_cast<int16_t>(static_cast<uint16_t>(sr + 512) >> 10);
      g = static_cast<int16_t>(static_cast<uint16_t>(sg + 256) >> 9);
      bl = static_cast<int16_t>(static_cast<uint16_t>(sb + 512) >> 10);
    }
    frame[x] = static_cast<uint16_t>(r << 11 | g << 5 | bl);
  }
}

// Rows the processor can do many pixels of at once: the loops above, built
// once more for AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define LCD_WIDE_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define LCD_WIDE_CLONES
#endif

// One row as `crystal` moves it (the state rows are null for none).
LCD_WIDE_CLONES void look_row_as(crystal_t crystal, uint16_t* frame, const uint16_t* bare_row,
                                 const uint16_t* unlit_row, const int16_t* lit_above, const int16_t* lit_two_above,
                                 int16_t* red_row, int16_t* green_row, int16_t* blue_row, int count,
                                 const kernel_t& kernel) {
  switch (crystal) {
    case crystal_t::none:
      look_row<crystal_t::none>(frame, bare_row, unlit_row, lit_above, lit_two_above, red_row, green_row, blue_row,
                                count, kernel);
      break;
    case crystal_t::moving:
      look_row<crystal_t::moving>(frame, bare_row, unlit_row, lit_above, lit_two_above, red_row, green_row, blue_row,
                                  count, kernel);
      break;
    case crystal_t::afresh:
      look_row<crystal_t::afresh>(frame, bare_row, unlit_row, lit_above, lit_two_above, red_row, green_row, blue_row,
                                  count, kernel);
      break;
  }
}

LCD_WIDE_CLONES void mask_row(const uint16_t* __restrict frame, const uint16_t* __restrict bare_row,
                              int16_t* __restrict mask, int count) {
  for (int x = 0; x < count; ++x) mask[x] = static_cast<int16_t>(frame[x] != bare_row[x] ? -1 : 0);
}

// 32768ths of the way that 1 − e^(−t/τ) goes in `elapsed_us` (all of it is
// 32767: the last unit is the step's least).
int16_t rate_after(int64_t elapsed_us, int64_t time_us) {
  if (elapsed_us <= 0) return 0;
  if (time_us <= 0) return 32767;
  const double way = 1.0 - std::exp(-static_cast<double>(elapsed_us) / static_cast<double>(time_us));
  return static_cast<int16_t>(std::min<long>(std::lround(std::clamp(way, 0.0, 1.0) * 32768.0), 32767));
}

pixels_t screen_of(std::vector<uint16_t>& pixels, const pixels_t& screen) {
  const size_t size = static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height);
  if (pixels.size() != size) pixels.assign(size, 0);
  return {reinterpret_cast<uint8_t*>(pixels.data()), screen.width, screen.height,
          static_cast<size_t>(screen.width) * 2};
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

lcd_times_t lcd_times(lcd_level_t level) {
  // Chosen side by side with the exact frames: soft takes the hard edge off
  // a segment's blink and leaves no trail a player notices in play; strong
  // leaves the short trail of an old or cold screen. Liquid crystal darkens
  // (the rise, driven) faster than it clears (the fall, relaxing).
  switch (level) {
    case lcd_level_t::off: break;
    case lcd_level_t::soft: return {6'000, 14'000, 40};
    case lcd_level_t::strong: return {14'000, 45'000, 64};
  }
  return {0, 0, 0};
}

const char* lcd_level_name(lcd_level_t level) {
  switch (level) {
    case lcd_level_t::off: break;
    case lcd_level_t::soft: return "soft";
    case lcd_level_t::strong: return "strong";
  }
  return "off";
}

std::optional<lcd_level_t> lcd_level_named(std::string_view name) {
  for (lcd_level_t level : {lcd_level_t::off, lcd_level_t::soft, lcd_level_t::strong})
    if (name == lcd_level_name(level)) return level;
  return std::nullopt;
}

const char* lcd_unlit_name(lcd_unlit_t unlit) {
  switch (unlit) {
    case lcd_unlit_t::game: break;
    case lcd_unlit_t::on: return "on";
    case lcd_unlit_t::off: return "off";
  }
  return "game";
}

std::optional<lcd_unlit_t> lcd_unlit_named(std::string_view name) {
  for (lcd_unlit_t unlit : {lcd_unlit_t::game, lcd_unlit_t::on, lcd_unlit_t::off})
    if (name == lcd_unlit_name(unlit)) return unlit;
  return std::nullopt;
}

bool lcd_look_parse(std::string_view text, lcd_look_t& parsed, std::string& problem) {
  const std::string expected = "the look is LEVEL[,contrast=N][,unlit=game|on|off], LEVEL off, soft or strong";
  lcd_look_t result;
  size_t comma = text.find(',');
  const auto level = lcd_level_named(text.substr(0, comma));
  if (!level) {
    problem = expected;
    return false;
  }
  result.level = *level;
  while (comma != std::string_view::npos) {
    text.remove_prefix(comma + 1);
    comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    if (part.starts_with("contrast=")) {
      const std::string_view number = part.substr(9);
      int contrast = 0;
      const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), contrast);
      if (number.empty() || error != std::errc{} || end != number.data() + number.size() ||
          contrast < LCD_CONTRAST_LOW || contrast > LCD_CONTRAST_HIGH) {
        problem = "contrast is " + std::to_string(LCD_CONTRAST_LOW) + " to " + std::to_string(LCD_CONTRAST_HIGH);
        return false;
      }
      result.contrast = contrast;
    } else if (const auto unlit = part.starts_with("unlit=") ? lcd_unlit_named(part.substr(6)) : std::nullopt) {
      result.unlit = *unlit;
    } else {
      problem = expected;
      return false;
    }
  }
  parsed = result;
  return true;
}

lcd_level_t lcd_next_level(lcd_level_t level) {
  return level == lcd_level_t::off ? lcd_level_t::soft : level == lcd_level_t::soft ? lcd_level_t::strong : lcd_level_t::off;
}

void lcd_set_look(const lcd_look_t& new_look) {
  lcd_look_t checked = new_look;
  checked.contrast = std::clamp(checked.contrast, LCD_CONTRAST_LOW, LCD_CONTRAST_HIGH);
  // A new level's liquid crystal starts from the frame as it is.
  if (checked.level != look.level) have_state = false;
  look = checked;
  if (!lcd_active()) {
    // Nothing kept while the look is off.
    for (auto* pixels : {&bare, &unlit}) std::vector<uint16_t>().swap(*pixels);
    for (auto* state : {&red, &green, &blue}) std::vector<int16_t>().swap(*state);
    for (auto& mask : masks) std::vector<int16_t>().swap(mask);
    have_state = false;
  }
}

const lcd_look_t& lcd_look() { return look; }

lcd_wish_t lcd_wish_parse(std::string_view text, std::string& problem) {
  lcd_wish_t found = lcd_wish_t::none;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : trim(line.substr(equals + 1));
    const std::string where = std::string(LCD_MEMBER) + ":" + std::to_string(number) + ": ";
    if (equals == std::string_view::npos || key != "unlit") {
      problem = where + "expected \"unlit = want\" or \"unlit = never\"";
      return lcd_wish_t::none;
    }
    if (value == "want") found = lcd_wish_t::want;
    else if (value == "never") found = lcd_wish_t::never;
    else {
      problem = where + "unlit is \"want\" or \"never\", not \"" + std::string(value.substr(0, 40)) + "\"";
      return lcd_wish_t::none;
    }
  }
  return found;
}

void lcd_set_wish(lcd_wish_t new_wish) { wish = new_wish; }

lcd_wish_t lcd_wish_read(const uint8_t* data, size_t size, std::string& problem) {
  if (size > LCD_MEMBER_LIMIT) {
    problem = std::string(LCD_MEMBER) + ": " + std::to_string(size) + " bytes; the player reads at most " +
              std::to_string(LCD_MEMBER_LIMIT);
    return lcd_wish_t::none;
  }
  return lcd_wish_parse({reinterpret_cast<const char*>(data), size}, problem);
}

lcd_wish_t lcd_wish_of(qvrom_t* rom) {
  qvrom_entry_t entry{};
  if (rom == nullptr || rom->find == nullptr || rom->find(&entry, rom, LCD_MEMBER) != QVROM_OK) return lcd_wish_t::none;
  std::string problem;
  return lcd_wish_read(entry.data, entry.size, problem);
}

bool lcd_unlit_shown() {
  if (wish == lcd_wish_t::never || look.unlit == lcd_unlit_t::off) return false;
  return look.unlit == lcd_unlit_t::on || wish == lcd_wish_t::want;
}

bool lcd_active() { return look.level != lcd_level_t::off || look.contrast != 100 || lcd_unlit_shown(); }

pixels_t lcd_bare_screen(const pixels_t& screen) { return screen_of(bare, screen); }
pixels_t lcd_unlit_screen(const pixels_t& screen) { return screen_of(unlit, screen); }

void lcd_forget() { have_state = false; }

void lcd_apply(const pixels_t& screen, const present_rect_t& area, int64_t elapsed_us, bool afresh) {
  if (!lcd_active() || screen.bytes != 2 || screen.pixels == nullptr) return;
  // The area on the screen: a special layout's may reach past its bottom.
  const int left = std::max<int>(area.x, 0), top = std::max<int>(area.y, 0);
  const int right = std::min<int>(area.x + area.w, screen.width);
  const int bottom = std::min<int>(area.y + area.h, screen.height);
  if (left >= right || top >= bottom) return;
  const pixels_t bare_screen = screen_of(bare, screen);
  const bool with_unlit = lcd_unlit_shown();
  const pixels_t unlit_screen = with_unlit ? screen_of(unlit, screen) : bare_screen;

  const bool persist = look.level != lcd_level_t::off;
  const lcd_times_t times = lcd_times(look.level);
  const size_t size = static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height);
  if (persist) {
    for (auto* state : {&red, &green, &blue})
      if (state->size() != size) {
        state->assign(size, 0);
        have_state = false;
      }
    if (screen.width != screen_width || screen.height != screen_height || std::memcmp(&area, &last_area, sizeof area) != 0)
      have_state = false;
    // Longer than the slowest fall is as good as a new picture.
    if (elapsed_us < 0 || elapsed_us > 1'000'000) afresh = true;
  }
  if (afresh) have_state = false;
  kernel_t kernel{};
  kernel.contrast = static_cast<int16_t>((look.contrast * 128 + 50) / 100);
  kernel.unlit = static_cast<int16_t>(with_unlit ? std::min(96, (30 * look.contrast + 50) / 100) : 0);
  kernel.shade11 = static_cast<int16_t>(times.shadow / 2);
  kernel.shade22 = static_cast<int16_t>(times.shadow / 4);
  kernel.shade12 = kernel.shade21 = static_cast<int16_t>(times.shadow / 8);
  kernel.rise = rate_after(elapsed_us, times.rise_us);
  kernel.fall = rate_after(elapsed_us, times.fall_us);

  const crystal_t crystal = !persist ? crystal_t::none : have_state ? crystal_t::moving : crystal_t::afresh;
  const int count = right - left;
  for (auto& mask : masks) mask.assign(static_cast<size_t>(count) + MASK_LEAD, 0);
  for (int y = top; y < bottom; ++y) {
    auto* frame = reinterpret_cast<uint16_t*>(screen.pixels + static_cast<size_t>(y) * screen.pitch) + left;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(left);
    const uint16_t* bare_row = reinterpret_cast<const uint16_t*>(bare_screen.pixels) + at;
    const uint16_t* unlit_row = reinterpret_cast<const uint16_t*>(unlit_screen.pixels) + at;
    int16_t* mask = masks[(y - top) % 3].data() + MASK_LEAD;
    const int16_t* above = masks[(y - top + 2) % 3].data() + MASK_LEAD;
    const int16_t* two_above = masks[(y - top + 1) % 3].data() + MASK_LEAD;
    mask_row(frame, bare_row, mask, count);
    if (persist)
      look_row_as(crystal, frame, bare_row, unlit_row, above, two_above, red.data() + at, green.data() + at,
                  blue.data() + at, count, kernel);
    else
      look_row_as(crystal, frame, bare_row, unlit_row, above, two_above, nullptr, nullptr, nullptr, count, kernel);
  }
  have_state = persist;
  screen_width = screen.width;
  screen_height = screen.height;
  last_area = area;
}
