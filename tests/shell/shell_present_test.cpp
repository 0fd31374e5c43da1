// Frame presentation through SDL_SoftStretchWYN: the rows and columns that
// reach the screen, pixel conversion, the scratch surface, and its refusals,
// on software surfaces under SDL's dummy driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

constexpr uint16_t UNTOUCHED = 0xFFFF;

struct format_t {
  const char* name;
  Uint32 red, green, blue;
};
constexpr format_t RGB565{"RGB565", 0xF800, 0x07E0, 0x001F};
constexpr format_t BGR565{"BGR565", 0x001F, 0x07E0, 0xF800};
constexpr format_t RGB555{"RGB555", 0x7C00, 0x03E0, 0x001F};

SDL_Surface* make_surface(int width, int height, const format_t& format = RGB565) {
  return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 16, format.red, format.green, format.blue, 0);
}

uint16_t& pixel(SDL_Surface* surface, int x, int y) {
  return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch)[x];
}

void fill(SDL_Surface* surface, uint16_t value) {
  for (int y = 0; y < surface->h; ++y)
    for (int x = 0; x < surface->w; ++x) pixel(surface, x, y) = value;
}

bool untouched(SDL_Surface* surface) {
  for (int y = 0; y < surface->h; ++y)
    for (int x = 0; x < surface->w; ++x)
      if (pixel(surface, x, y) != UNTOUCHED) return false;
  return true;
}

uint16_t exchange_red_blue(uint16_t p) {
  return static_cast<uint16_t>((p >> 11) | ((p << 11) & 0xFFFF) | (p & 0x07E0));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test runs in a fresh directory (the stretch logs to "zzlog.txt" there)
// with its own 480 × 272 screen, filled with UNTOUCHED.
class PresentTest : public testing::Test {
 protected:
  void SetUp() override {
    char path[] = "/tmp/qvplay_present_XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    directory_ = path;
    previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    use_screen(RGB565);
    inNeedsSpecialZoom = 0;
    bIsZoomEnabled = false;
  }
  void TearDown() override {
    if (temp_screen != nullptr) SDL_FreeSurface(temp_screen);
    temp_screen = nullptr;
    SDL_FreeSurface(screen);
    screen = nullptr;
    std::filesystem::current_path(previous_directory_);
    std::filesystem::remove_all(directory_);
  }
  void use_screen(const format_t& format) {
    if (screen != nullptr) SDL_FreeSurface(screen);
    screen = make_surface(SCREEN_WIDTH, SCREEN_HEIGHT, format);
    ASSERT_NE(screen, nullptr);
    fill(screen, UNTOUCHED);
  }
  std::string log() const { return read_file("zzlog.txt"); }

  // Presents a window whose every pixel holds its row (or column) number and
  // reads back, for each screen row (column), the source row (column) shown
  // there, or -1 where the screen was left alone. Every drawn row must be one
  // source row all across (every drawn column one source column).
  std::vector<int> shown(uint32_t width, uint32_t height, bool rows) {
    std::vector<uint16_t> window(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) window[y * width + x] = static_cast<uint16_t>(rows ? y : x);
    fill(screen, UNTOUCHED);
    video_cb(window.data(), width, height, width * 2);
    const int count = rows ? SCREEN_HEIGHT : SCREEN_WIDTH;
    std::vector<int> result(count, -1);
    for (int i = 0; i < count; ++i) {
      const int other = rows ? SCREEN_WIDTH : SCREEN_HEIGHT;
      for (int j = 0; j < other; ++j) {
        const uint16_t value = rows ? pixel(screen, j, i) : pixel(screen, i, j);
        if (value == UNTOUCHED) continue;
        if (result[i] == -1) result[i] = value;
        EXPECT_EQ(result[i], value) << (rows ? "row " : "column ") << i << " mixes source lines";
      }
    }
    return result;
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_directory_;
};

// The screen-sized window in the screen's two 16-bit formats: every pixel
// lands once, converted to the screen's own format. The window sits inside a
// wider framebuffer, as a zoomed window does.
TEST_F(PresentTest, ScreenSizedWindowCopiesEveryPixelOnce) {
  for (const format_t& format : {RGB565, BGR565}) {
    SCOPED_TRACE(format.name);
    use_screen(format);
    const uint32_t fb_width = 600, fb_height = 400, left = 50, top = 60;
    std::vector<uint16_t> fb(fb_width * fb_height, 0);
    for (uint32_t y = 0; y < fb_height; ++y)
      for (uint32_t x = 0; x < fb_width; ++x) fb[y * fb_width + x] = static_cast<uint16_t>(x * 37 + y * 1009);
    video_cb(fb.data() + top * fb_width + left, 480, 272, fb_width * 2);
    int wrong = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        const uint16_t in = fb[(top + y) * fb_width + left + x];
        const uint16_t expected = format.red == RGB565.red ? in : exchange_red_blue(in);
        wrong += pixel(screen, x, y) != expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PresentTest, HalfSizedWindowBecomesTwoByTwoBlocks) {
  std::vector<uint16_t> window(240 * 136);
  for (size_t i = 0; i < window.size(); ++i) window[i] = static_cast<uint16_t>(i);
  video_cb(window.data(), 240, 136, 240 * 2);
  int wrong = 0;
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x) wrong += pixel(screen, x, y) != window[(y / 2) * 240 + x / 2];
  EXPECT_EQ(wrong, 0);
}

// The screen lines each layout draws and the source line each one shows:
// (screen line, source line) pairs, -1 for a line left alone.
struct drawn_case_t {
  const char* name;
  uint32_t width, height;
  int32_t special;
  std::vector<std::pair<int, int>> rows;
  std::vector<std::pair<int, int>> columns;
  int drawn_rows, drawn_columns;
};

TEST_F(PresentTest, LinesDrawnByEachLayout) {
  const drawn_case_t cases[] = {
      {"wide window, centred", 600, 272, 0,
       {{0, -1}, {26, -1}, {27, 0}, {243, 270}, {244, -1}, {271, -1}},
       {{0, 0}, {1, 1}, {4, 5}, {479, 598}},
       217, 480},
      {"special 1: 1196 × 500", 1196, 500, 1,
       {{78, -1}, {79, 65}, {190, 297}, {191, -1}},
       {{0, 98}, {1, 100}, {479, 1095}},
       112, 480},
      // The band: walk rows 126 to 224 draw nothing, so screen row 126 shows
      // walk row 225 and the last drawn row, 266, walk row 365.
      {"special 2: 764 × 927", 764, 927, 2,
       {{0, 101}, {125, 366}, {126, 578}, {266, 874}, {267, -1}, {271, -1}},
       {{130, -1}, {131, 142}, {347, 619}, {348, -1}},
       267, 217},
  };
  for (const drawn_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    inNeedsSpecialZoom = c.special;
    bIsZoomEnabled = c.special != 0;
    for (bool rows : {true, false}) {
      const std::vector<int> lines = shown(c.width, c.height, rows);
      int drawn = 0, previous = -1;
      for (int line : lines) {
        if (line < 0) continue;
        ++drawn;
        EXPECT_GE(line, previous) << "source lines go backwards";
        previous = line;
      }
      EXPECT_EQ(drawn, rows ? c.drawn_rows : c.drawn_columns);
      for (auto [at, source] : rows ? c.rows : c.columns)
        EXPECT_EQ(lines[at], source) << (rows ? "screen row " : "screen column ") << at;
    }
  }
}

TEST_F(PresentTest, RefusedSpecialLayoutIsLoggedAndDrawsNothing) {
  inNeedsSpecialZoom = 1;
  bIsZoomEnabled = true;
  std::vector<uint16_t> window(800 * 800, 0x1234);
  video_cb(window.data(), 800, 800, 800 * 2);
  EXPECT_TRUE(untouched(screen));
  EXPECT_EQ(log(), "Invalid dest rectangle\n");
  video_cb(window.data(), 800, 800, 800 * 2);
  EXPECT_EQ(log(), "Invalid dest rectangle\nInvalid dest rectangle\n");
}

// The window is read where it is, at any pitch, by the shared presentation;
// a screen of another format converts through SDL_SoftStretchWYN, where only
// a pitch too long for an SDL 1.2 surface goes through the scratch surface,
// which then only grows.
TEST_F(PresentTest, WindowsAreReadInPlaceUnlessTheirPitchIsTooLongForAConversion) {
  std::vector<uint16_t> small(480 * 272);
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint16_t>(i * 7);
  auto shows = [&](const std::vector<uint16_t>& pixels, size_t first, size_t pitch, bool exchanged = false) {
    int wrong = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        uint16_t p = pixels[first + y * pitch + x];
        if (exchanged) p = static_cast<uint16_t>((p >> 11) | ((p << 11) & 0xFFFF) | (p & 0x07E0));
        wrong += pixel(screen, x, y) != p;
      }
    return wrong == 0;
  };
  video_cb(small.data(), 480, 272, 480 * 2);
  EXPECT_TRUE(shows(small, 0, 480));
  // The same place with other pixels: read again, not remembered.
  for (uint16_t& p : small) p = static_cast<uint16_t>(p ^ 0x5555);
  video_cb(small.data(), 480, 272, 480 * 2);
  EXPECT_TRUE(shows(small, 0, 480));

  // A 480 × 272 window of a background 20000 pixels wide.
  std::vector<uint16_t> wide(20000 * 272);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint16_t>(i * 13 + 1);
  video_cb(wide.data() + 700, 480, 272, 20000 * 2);
  EXPECT_TRUE(shows(wide, 700, 20000));
  EXPECT_EQ(temp_screen, nullptr);

  use_screen(BGR565);
  video_cb(small.data(), 480, 272, 480 * 2);
  EXPECT_TRUE(shows(small, 0, 480, true));
  EXPECT_EQ(temp_screen, nullptr);
  video_cb(wide.data() + 700, 480, 272, 20000 * 2);
  EXPECT_TRUE(shows(wide, 700, 20000, true));
  ASSERT_NE(temp_screen, nullptr);
  EXPECT_EQ(temp_screen->w, 480);
  EXPECT_EQ(temp_screen->h, 272);
  SDL_Surface* kept = temp_screen;
  video_cb(wide.data() + 9000, 300, 200, 20000 * 2);
  EXPECT_EQ(temp_screen, kept);
}

TEST_F(PresentTest, EmptyWindowsAndRectanglesDrawNothing) {
  std::vector<uint16_t> window(480 * 272, 0x1234);
  video_cb(window.data(), 0, 272, 480 * 2);
  video_cb(window.data(), 480, 0, 480 * 2);
  video_cb(nullptr, 480, 272, 480 * 2);
  // Wider than a 16-bit SDL 1.2 surface can safely be: not presented.
  std::vector<uint16_t> too_wide(40000, 0x1234);
  video_cb(too_wide.data(), 40000, 1, 40000 * 2);
  EXPECT_TRUE(untouched(screen));
  EXPECT_EQ(temp_screen, nullptr);

  SDL_Surface* source = make_surface(100, 50);
  fill(source, 0x1234);
  const SDL_Rect rects[][2] = {
      {{0, 0, 100, 50}, {0, 0, 0, 272}},
      {{0, 0, 100, 50}, {0, 0, 480, 0}},
      {{0, 0, 0, 50}, {0, 0, 480, 272}},
      {{0, 0, 100, 0}, {0, 0, 480, 272}},
  };
  for (const auto& pair : rects) {
    SDL_Rect from = pair[0], to = pair[1];
    EXPECT_EQ(SDL_SoftStretchWYN(source, &from, screen, &to, 0, 9999, 9999), 0);
  }
  EXPECT_TRUE(untouched(screen));
  EXPECT_EQ(log(), "");
  SDL_FreeSurface(source);
}

struct result_case_t {
  const char* name;
  SDL_Rect source, destination;
  int band_trim, band_top, band_end;
  int result;
  bool logged;
};

TEST_F(PresentTest, ResultCodesOfTheRectangleChecks) {
  const result_case_t cases[] = {
      {"whole source", {0, 0, 100, 50}, {0, 0, 480, 272}, 0, 9999, 9999, 0, false},
      {"source at the right and bottom edges", {90, 40, 10, 10}, {0, 0, 10, 10}, 0, 9999, 9999, 0, false},
      {"source x negative", {-1, 0, 10, 10}, {0, 0, 10, 10}, 0, 9999, 9999, 11, false},
      {"source y negative", {0, -1, 10, 10}, {0, 0, 10, 10}, 0, 9999, 9999, 11, false},
      {"source past the right edge", {91, 0, 10, 10}, {0, 0, 10, 10}, 0, 9999, 9999, 11, false},
      {"source past the bottom edge", {0, 41, 10, 10}, {0, 0, 10, 10}, 0, 9999, 9999, 11, false},
      {"source wider than the surface", {0, 0, 101, 10}, {0, 0, 10, 10}, 0, 9999, 9999, 11, false},
      {"source checked first", {-1, 0, 10, 10}, {-1, 0, 10, 10}, 0, 9999, 9999, 11, false},
      {"destination x negative", {0, 0, 10, 10}, {-1, 0, 10, 10}, 0, 9999, 9999, 12, true},
      {"destination y negative", {0, 0, 10, 10}, {0, -1, 10, 10}, 0, 9999, 9999, 12, true},
      {"destination past the right edge", {0, 0, 10, 10}, {471, 0, 10, 10}, 0, 9999, 9999, 12, true},
      {"destination past the bottom edge", {0, 0, 10, 10}, {0, 263, 10, 10}, 0, 9999, 9999, 12, true},
      {"destination at the edges", {0, 0, 10, 10}, {470, 262, 10, 10}, 0, 9999, 9999, 0, false},
      {"band allows its rows below", {0, 0, 10, 10}, {0, 0, 10, 372}, 17, 125, 225, 0, false},
      {"band allows no more", {0, 0, 10, 10}, {0, 0, 10, 373}, 17, 125, 225, 12, true},
  };
  SDL_Surface* source = make_surface(100, 50);
  fill(source, 0);
  for (const result_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("zzlog.txt");
    SDL_Rect from = c.source, to = c.destination;
    EXPECT_EQ(SDL_SoftStretchWYN(source, &from, screen, &to, c.band_trim, c.band_top, c.band_end), c.result);
    EXPECT_EQ(log(), c.logged ? "Invalid dest rectangle\n" : "");
  }
  SDL_FreeSurface(source);
}

// The log is appended to a regular file only: a link planted as "zzlog.txt"
// is never followed.
TEST_F(PresentTest, TheLogIsNeverWrittenThroughALink) {
  std::ofstream("victim") << "precious";
  std::filesystem::create_symlink("victim", "zzlog.txt");
  SDL_Surface* source = make_surface(100, 50);
  SDL_Rect from = {0, 0, 10, 10}, to = {-1, 0, 10, 10};
  EXPECT_EQ(SDL_SoftStretchWYN(source, &from, screen, &to, 0, 9999, 9999), 12);
  SDL_FreeSurface(source);
  EXPECT_EQ(read_file("victim"), "precious");
}

TEST_F(PresentTest, NullRectanglesMeanWholeSurfaces) {
  SDL_Surface* source = make_surface(2, 2);
  pixel(source, 0, 0) = 1;
  pixel(source, 1, 0) = 2;
  pixel(source, 0, 1) = 3;
  pixel(source, 1, 1) = 4;
  EXPECT_EQ(SDL_SoftStretchWYN(source, nullptr, screen, nullptr, 0, 9999, 9999), 0);
  // The 16.16 steps are truncated (2 × 65536 / 480 = 273), so the second
  // column starts one pixel past the middle: 240 × 273 < 65536 ≤ 241 × 273.
  EXPECT_EQ(pixel(screen, 0, 0), 1);
  EXPECT_EQ(pixel(screen, 240, 136), 1);
  EXPECT_EQ(pixel(screen, 241, 0), 2);
  EXPECT_EQ(pixel(screen, 0, 137), 3);
  EXPECT_EQ(pixel(screen, 479, 271), 4);
  SDL_FreeSurface(source);
}

// The band's extra walk rows may run past the source surface's last row and
// the destination surface's last row; the walk stops at either. The
// destination lives in a buffer with guard rows after it.
TEST_F(PresentTest, WalkStopsAtTheLastRowOfEitherSurface) {
  SDL_Surface* source = make_surface(10, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) pixel(source, x, y) = static_cast<uint16_t>(y);

  std::vector<uint16_t> memory(10 * 30, UNTOUCHED);
  SDL_Surface* target =
      SDL_CreateRGBSurfaceFrom(memory.data(), 10, 20, 16, 20, RGB565.red, RGB565.green, RGB565.blue, 0);
  ASSERT_NE(target, nullptr);

  // 30 walk rows over 20 source rows at one row each: rows 0 to 5 drawn,
  // 6 to 14 skipped, 15 to 19 drawn, and row 20 does not exist.
  SDL_Rect from{0, 0, 10, 20}, to{0, 0, 10, 20};
  EXPECT_EQ(SDL_SoftStretchWYN(source, &from, target, &to, 0, 5, 15), 0);
  const int expected_rows[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 19};
  for (int y = 0; y < 30; ++y) {
    const uint16_t expected = y < 11 ? static_cast<uint16_t>(expected_rows[y]) : UNTOUCHED;
    EXPECT_EQ(memory[y * 10], expected) << "row " << y;
  }

  // Starting at row 10 with 20 rows plus the band's 10: only rows 10 to 19 of
  // the destination exist.
  std::fill(memory.begin(), memory.end(), UNTOUCHED);
  from = {0, 0, 10, 20};
  to = {0, 10, 10, 20};
  EXPECT_EQ(SDL_SoftStretchWYN(source, &from, target, &to, 0, 100, 110), 0);
  for (int y = 0; y < 30; ++y) {
    const uint16_t expected = y >= 10 && y < 20 ? static_cast<uint16_t>(y - 10) : UNTOUCHED;
    EXPECT_EQ(memory[y * 10], expected) << "row " << y;
  }
  SDL_FreeSurface(target);
  SDL_FreeSurface(source);
}

// Every 16-bit value through a 1:1 stretch into each destination format: the
// colour read back at the destination's precision is the colour written.
TEST_F(PresentTest, PixelsAreConvertedToTheDestinationFormat) {
  SDL_Surface* source = make_surface(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) pixel(source, x, y) = static_cast<uint16_t>(y * 256 + x);
  for (const format_t& format : {RGB565, BGR565, RGB555}) {
    SCOPED_TRACE(format.name);
    SDL_Surface* target = make_surface(256, 256, format);
    ASSERT_EQ(SDL_SoftStretchWYN(source, nullptr, target, nullptr, 0, 9999, 9999), 0);
    const SDL_PixelFormat* out = target->format;
    int wrong = 0;
    for (int v = 0; v < 65536; ++v) {
      const uint16_t written = pixel(target, v % 256, v / 256);
      if (format.red == RGB565.red && format.blue == RGB565.blue) wrong += written != v;
      if (format.red == BGR565.red && format.blue == BGR565.blue) wrong += written != exchange_red_blue(v);
      Uint8 r0, g0, b0, r1, g1, b1;
      SDL_GetRGB(static_cast<Uint32>(v), source->format, &r0, &g0, &b0);
      SDL_GetRGB(written, out, &r1, &g1, &b1);
      wrong += (r0 >> out->Rloss) != (r1 >> out->Rloss) || (g0 >> out->Gloss) != (g1 >> out->Gloss) ||
               (b0 >> out->Bloss) != (b1 >> out->Bloss);
    }
    EXPECT_EQ(wrong, 0);
    SDL_FreeSurface(target);
  }
  SDL_FreeSurface(source);
}

// A run-length-accelerated surface keeps no plain pixels until it is locked.
TEST_F(PresentTest, SurfacesThatNeedLockingAreLocked) {
  SDL_Surface* source = make_surface(4, 4);
  fill(source, 0x0841);
  pixel(source, 3, 3) = 0x1234;
  ASSERT_EQ(SDL_SetColorKey(source, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0), 0);
  SDL_Surface* scratch = make_surface(4, 4);
  ASSERT_EQ(SDL_BlitSurface(source, nullptr, scratch, nullptr), 0);
  ASSERT_TRUE(SDL_MUSTLOCK(source));
  SDL_Rect to{0, 0, 8, 8};
  EXPECT_EQ(SDL_SoftStretchWYN(source, nullptr, screen, &to, 0, 9999, 9999), 0);
  EXPECT_EQ(pixel(screen, 0, 0), 0x0841);
  EXPECT_EQ(pixel(screen, 7, 7), 0x1234);
  EXPECT_EQ(pixel(screen, 8, 8), UNTOUCHED);
  EXPECT_EQ(source->locked, 0);
  SDL_FreeSurface(scratch);
  SDL_FreeSurface(source);
}

TEST_F(PresentTest, WiderPixelsAreCopiedWithoutConversion) {
  SDL_Surface* source = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_Surface* target = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  static_cast<Uint32*>(source->pixels)[0] = 0x123456;
  static_cast<Uint32*>(source->pixels)[1] = 0xABCDEF;
  EXPECT_EQ(SDL_SoftStretchWYN(source, nullptr, target, nullptr, 0, 9999, 9999), 0);
  for (int y = 0; y < 2; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<uint8_t*>(target->pixels) + y * target->pitch);
    EXPECT_EQ(row[0], 0x123456u);
    EXPECT_EQ(row[1], 0x123456u);
    EXPECT_EQ(row[2], 0xABCDEFu);
    EXPECT_EQ(row[3], 0xABCDEFu);
  }
  // Pixels of different sizes are refused as a source the stretch cannot read.
  EXPECT_EQ(SDL_SoftStretchWYN(source, nullptr, screen, nullptr, 0, 9999, 9999), 11);
  SDL_FreeSurface(target);
  SDL_FreeSurface(source);
}

}  // namespace
