// A game's menu pictures: the menu's scene (its background and the handheld
// on the right, as assets/menu_art.py draws the menu itself) with the game's
// screenshot on the handheld's screen. Shapes are drawn from signed distance
// functions, which gives one-pixel antialiasing.
#include "tools/menu_pictures.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "formats/png_writer.h"

namespace {

using colour_t = std::array<double, 3>;

// The scene is the menu's whole screen; the large picture is its rows HEADER to HEADER +
// MENU_LARGE_HEIGHT (60 + 212 = 272), so the JPEG ends exactly at the scene's bottom edge.
constexpr int SCENE_WIDTH = 480, SCENE_HEIGHT = 272;
constexpr int HEADER = 60;                      // the menu's title bar, above the large picture
// With the small picture's 128 × 96, the screen spans x 340 to 468 and y 86 to 182, inside the 480
// × 272 scene.
constexpr int LCD_X = 340, LCD_Y = 86;          // the handheld's screen: where the small picture goes
// Passed to jpeg_set_quality on libjpeg's 0 to 100 scale; it affects only the large picture, since
// the small one is a lossless PNG.
constexpr int JPEG_QUALITY = 92;

// Splits 0xRRGGBB into three channels as doubles from 0 to 255; for example, hex(0x102030) gives
// {16, 32, 48}.
colour_t hex(uint32_t rgb) { return {double(rgb >> 16), double((rgb >> 8) & 0xFF), double(rgb & 0xFF)}; }

// This is per-channel linear interpolation: t = 0 gives a and t = 1 gives b, with no clamping. For
// example, mix({0, 0, 0}, {200, 100, 0}, 0.25) is {50, 25, 0}.
colour_t mix(const colour_t& a, const colour_t& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

const colour_t BLACK{0, 0, 0}, WHITE{255, 255, 255};
const colour_t BEZEL = hex(0x25282e), LCD_COLOUR = hex(0xaab89b);

// Integer division rounding down, as the drawing's layout wants for negative
// margins too (a label wider than the screen).
int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Floating-point RGB pixels, row by row.
struct canvas_t {
  int width = 0, height = 0;
  // Row-major storage: pixel (x, y) is at index y * width + x.
  std::vector<colour_t> pixels;

  // The product is taken in size_t so that large sizes are not multiplied in int.
  canvas_t(int w, int h, colour_t fill = BLACK) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  // There is no bounds check, so callers must keep 0 ≤ x < width and 0 ≤ y < height; blend does
  // this for every drawing routine.
  colour_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const colour_t& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

  // Covers a pixel by `alpha`. Off-canvas pixels and alpha ≤ 0 are ignored, and alpha ≥ 1 replaces
  // the pixel exactly instead of interpolating. For example, a channel at 100 blended towards 200
  // with alpha 0.25 becomes 125.
  void blend(int x, int y, const colour_t& colour, double alpha) {
    if (alpha <= 0 || x < 0 || y < 0 || x >= width || y >= height) return;
    colour_t& p = at(x, y);
    if (alpha >= 1) {
      p = colour;
      return;
    }
    for (int i = 0; i < 3; ++i) p[i] += (colour[i] - p[i]) * alpha;
  }
};

using distance_t = std::function<double(double, double)>;
using paint_t = std::function<colour_t(int, int)>;

// This is a paint that ignores position, for shapes filled with a single colour.
paint_t plain(const colour_t& colour) {
  return [colour](int, int) { return colour; };
}

// Covers each pixel of the box by how far its centre lies inside the shape.
void fill_shape(canvas_t& canvas, double left, double top, double right, double bottom, const distance_t& distance,
                const paint_t& paint, double alpha = 1.0) {
  // The box is widened by a pixel on each side because the antialiased edge reaches half a pixel
  // beyond the shape; floor and ceil take in pixels the box only partly covers.
  const int x0 = static_cast<int>(std::floor(left)) - 1, y0 = static_cast<int>(std::floor(top)) - 1;
  const int x1 = static_cast<int>(std::ceil(right)) + 1, y1 = static_cast<int>(std::ceil(bottom)) + 1;
  for (int y = std::max(0, y0); y < std::min(canvas.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(canvas.width, x1); ++x) {
      // Coverage ramps over one pixel: a centre exactly on the edge (distance 0) gets 0.5, a
      // centre 0.2 outside gets 0.3, and centres 0.5 or more inside are fully covered.
      const double coverage = std::min(1.0, std::max(0.0, 0.5 - distance(x + 0.5, y + 0.5)));
      if (coverage > 0) canvas.blend(x, y, paint(x, y), coverage * alpha);
    }
}

// Builds a signed distance to a rounded box: the box is shrunk by the radius, q is how far a point
// lies beyond it on each axis, and the radius is then subtracted. For a box 0 to 20 × 0 to 10 with
// radius 2, the centre (10, 5) gives -5, and (20, 5) gives 2 - 2 = 0, which is on the edge.
distance_t rounded_rect_distance(double x0, double y0, double x1, double y1, double radius) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
  return [=](double x, double y) {
    const double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
  };
}

void rounded_rect(canvas_t& canvas, double x0, double y0, double x1, double y1, double radius, const paint_t& paint,
                  double alpha = 1.0) {
  fill_shape(canvas, x0, y0, x1, y1, rounded_rect_distance(x0, y0, x1, y1, radius), paint, alpha);
}

// The frame is the outer shape minus the inner one: max(outer, -inner) is negative only inside
// outer and outside inner. The inner radius shrinks by the width, floored at 0, so the corners
// stay concentric.
void rounded_frame(canvas_t& canvas, double x0, double y0, double x1, double y1, double radius, double width,
                   const paint_t& paint, double alpha) {
  const distance_t outer = rounded_rect_distance(x0, y0, x1, y1, radius);
  const distance_t inner =
      rounded_rect_distance(x0 + width, y0 + width, x1 - width, y1 - width, std::max(0.0, radius - width));
  // The lambda holds outer and inner by reference, which is sound because fill_shape uses it only
  // during this call.
  fill_shape(canvas, x0, y0, x1, y1, [&](double x, double y) { return std::max(outer(x, y), -inner(x, y)); }, paint,
             alpha);
}

void circle(canvas_t& canvas, double cx, double cy, double r, const colour_t& colour, double alpha = 1.0) {
  fill_shape(canvas, cx - r, cy - r, cx + r, cy + r,
             [=](double x, double y) { return std::hypot(x - cx, y - cy) - r; }, plain(colour), alpha);
}

// `at` is a position from 0 to 1; gradient_at expects the stops in ascending order and at least
// one stop.
struct stop_t {
  double at;
  colour_t colour;
};

// Finds the first segment whose end is at or after t and mixes across it. For example, with stops
// at 0, 0.55 and 1, t = 0.275 is halfway through the first segment. The 1e-9 floor avoids dividing
// by zero when two stops share a position.
colour_t gradient_at(const std::vector<stop_t>& stops, double t) {
  t = std::clamp(t, 0.0, 1.0);
  for (size_t i = 0; i + 1 < stops.size(); ++i)
    if (t <= stops[i + 1].at)
      return mix(stops[i].colour, stops[i + 1].colour, (t - stops[i].at) / std::max(1e-9, stops[i + 1].at - stops[i].at));
  return stops.back().colour;
}

void vertical_gradient(canvas_t& canvas, int x0, int y0, int x1, int y1, const std::vector<stop_t>& stops) {
  for (int y = std::max(0, y0); y < std::min(canvas.height, y1); ++y) {
    // Dividing by rows - 1 gives the first row t = 0 and the last row exactly 1 (row 271 of 272
    // gives 271 / 271). The max keeps a one-row band from dividing by zero.
    const colour_t colour = gradient_at(stops, double(y - y0) / std::max(1, y1 - y0 - 1));
    for (int x = std::max(0, x0); x < std::min(canvas.width, x1); ++x) canvas.blend(x, y, colour, 1.0);
  }
}

void glow(canvas_t& canvas, double cx, double cy, double radius, const colour_t& colour, double strength) {
  for (int y = std::max(0, int(cy - radius)); y < std::min(canvas.height, int(cy + radius) + 1); ++y)
    for (int x = std::max(0, int(cx - radius)); x < std::min(canvas.width, int(cx + radius) + 1); ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
      if (d < 1) canvas.blend(x, y, colour, strength * (1 - d) * (1 - d));
    }
}

// An opaque copy; pixels of `other` that fall off `canvas` are dropped by blend's bounds check.
void paste(canvas_t& canvas, const canvas_t& other, int left, int top) {
  for (int y = 0; y < other.height; ++y)
    for (int x = 0; x < other.width; ++x) canvas.blend(left + x, top + y, other.at(x, y), 1.0);
}

// Resized by area averaging, for thumbnails.
canvas_t scaled(const canvas_t& from, int width, int height) {
  // Each output pixel averages the source rectangle it covers, weighting each source pixel by its
  // overlap area.
  canvas_t out(width, height);
  // For example, scaling 160 wide to 128 gives sx = 1.25, so output x = 1 covers 1.25 to 2.5:
  // source pixel 1 weighs 0.75 and pixel 2 weighs 0.5.
  const double sx = double(from.width) / width, sy = double(from.height) / height;
  for (int y = 0; y < height; ++y) {
    const double ya = y * sy, yb = (y + 1) * sy;
    for (int x = 0; x < width; ++x) {
      const double xa = x * sx, xb = (x + 1) * sx;
      colour_t total{0, 0, 0};
      double weight = 0;
      for (int yy = int(ya); yy < std::min(from.height, int(std::ceil(yb))); ++yy) {
        const double wy = std::min(yb, yy + 1.0) - std::max(ya, double(yy));
        for (int xx = int(xa); xx < std::min(from.width, int(std::ceil(xb))); ++xx) {
          const double w = wy * (std::min(xb, xx + 1.0) - std::max(xa, double(xx)));
          for (int i = 0; i < 3; ++i) total[i] += from.at(xx, yy)[i] * w;
          weight += w;
        }
      }
      for (int i = 0; i < 3; ++i) out.at(x, y)[i] = total[i] / weight;
    }
  }
  return out;
}

// A 5 × 7 capital font: each string is seven rows of five cells, "#" lit.
const std::map<char, const char*>& capitals() {
  // Each string holds 35 cells, read row by row, so cell i is at column i % 5 and row i / 5. The
  // map is built once, on the first call.
  static const std::map<char, const char*> font = {
      {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
      {'C', ".###.#...##....#....#....#...#.###."}, {'D', "####.#...##...##...##...##...#####."},
      {'E', "######....#....####.#....#....#####"}, {'F', "######....#....####.#....#....#...."},
      {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...##...#######...##...##...#"},
      {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....#.#..#..##.."},
      {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
      {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...###..##.#.##..###...##...##...#"},
      {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
      {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
      {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
      {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
      {'W', "#...##...##...##.#.##.#.###.###...#"}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
      {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
      {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
      {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "####.....#....#.###.....#....#####."},
      {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
      {'6', ".###.#....#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
      {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#....#.###."},
      {' ', "..................................."}, {'/', "....#....#...#...#...#...#....#...."},
      {'-', "................###................"}, {'.', "..........................##...##.."},
      {':', "......##...##........##...##......."}, {'&', ".##..#..#.#.#...#...#.#.##..#..##.#"},
      {'\'', "..#....#...#......................."}, {'+', ".......#....#..#####..#....#......."},
      {',', ".....................##....#...#..."},
  };
  return font;
}

// One-pixel lettering, crisp at the screen's own size.
void draw_pixel_text(canvas_t& canvas, const std::string& text, int left, int top, const colour_t& colour) {
  // Each character advances 6 pixels, five for the glyph and one for the gap. A character missing
  // from the font draws nothing but still takes its 6 pixels, because the position comes from
  // `index`.
  for (size_t index = 0; index < text.size(); ++index) {
    const auto glyph = capitals().find(text[index]);
    if (glyph == capitals().end()) continue;
    for (int cell = 0; cell < 35; ++cell)
      if (glyph->second[cell] == '#')
        canvas.blend(left + static_cast<int>(index) * 6 + cell % 5, top + cell / 5, colour, 1.0);
  }
}

// The menu's background: a gradient, a faint dot grid like the pixel matrix
// of a big LCD, and two glows.
void draw_background(canvas_t& canvas) {
  vertical_gradient(canvas, 0, 0, SCENE_WIDTH, SCENE_HEIGHT,
                    {{0.0, hex(0x1d1542)}, {0.55, hex(0x142447)}, {1.0, hex(0x0a2a36)}});
  // Dots are spaced 6 pixels apart at 5% white, starting 4 rows below the title bar, which is the
  // first row the large picture shows.
  for (int y = HEADER + 4; y < SCENE_HEIGHT; y += 6)
    for (int x = 3; x < SCENE_WIDTH; x += 6) canvas.blend(x, y, WHITE, 0.05);
  // The glows are blended after the dots, so they tint the dots as well.
  glow(canvas, 400, 160, 150, hex(0x3a7bd5), 0.18);
  glow(canvas, 120, 250, 170, hex(0x8a3dd5), 0.10);
}

// The handheld around the screen at (LCD_X, LCD_Y): body, bezel, the label
// under the screen, a direction pad and two buttons.
void draw_handheld(canvas_t& canvas, const colour_t& body, const std::string& label) {
  const int lx = LCD_X, ly = LCD_Y, lw = MENU_SMALL_WIDTH, lh = MENU_SMALL_HEIGHT;
  // The body extends 14 left, 18 above and 10 right of the screen and reaches y 248; with the
  // constants this is 326, 68 to 478, 248.
  const double x0 = lx - 14, y0 = ly - 18, x1 = lx + lw + 10, y1 = 248;
  const colour_t shade = mix(body, BLACK, 0.35), light = mix(body, WHITE, 0.35);
  // The shadow is drawn first, offset by (3, 4) at 35% black, so the body then covers all of it
  // but the offset rim.
  rounded_rect(canvas, x0 + 3, y0 + 4, x1 + 3, y1 + 4, 14, plain(BLACK), 0.35);
  // The body shades from `light` at its top to `body` 40 pixels lower; for example, at y0 + 20 it
  // is halfway. y0 is a double, so the division is not an integer division.
  rounded_rect(canvas, x0, y0, x1, y1, 14,
               [&](int, int y) { return mix(light, body, std::min(1.0, (y - y0) / 40)); });
  rounded_frame(canvas, x0, y0, x1, y1, 14, 2, plain(shade), 0.6);
  rounded_rect(canvas, lx - 7, ly - 7, lx + lw + 7, ly + lh + 7, 6, plain(BEZEL));
  rounded_rect(canvas, lx, ly, lx + lw, ly + lh, 1, plain(LCD_COLOUR));
  for (int i = 0; i < 4; ++i)
    for (int x = lx; x < lx + lw; ++x) canvas.blend(x, ly + i, BLACK, 0.12 * (4 - i) / 4);
  // The label's width in pixels is six per character minus the last gap; for example, 4 characters
  // give 23.
  const int width = static_cast<int>(label.size()) * 6 - 1;
  // Centres the label 10 pixels under the screen. For 23 pixels the margin is 105 / 2 = 52, so x =
  // 392. A 22-character label is 131 wide, and floor_div turns the margin of -3 into -2 where
  // truncation would give -1.
  draw_pixel_text(canvas, label, lx + floor_div(lw - width, 2), ly + lh + 10, shade);
  // The direction pad's centre sits 28 pixels in from the body's left edge; two crossed bars form
  // it.
  const double cx = x0 + 28, cy = 222;
  const colour_t pad = hex(0x2a2c33);
  rounded_rect(canvas, cx - 13, cy - 4, cx + 13, cy + 4, 2, plain(pad));
  rounded_rect(canvas, cx - 4, cy - 13, cx + 4, cy + 13, 2, plain(pad));
  // The two buttons are at (438, 228) and (458, 214). Each gets a shadow offset by (1, 2), a red
  // face and a faint highlight up and to the left.
  for (const auto& [bx, by] : {std::pair{x1 - 40, 228.0}, std::pair{x1 - 20, 214.0}}) {
    circle(canvas, bx + 1, by + 2, 8, BLACK, 0.3);
    circle(canvas, bx, by, 8, hex(0xc8323c));
    circle(canvas, bx - 2, by - 2, 3, WHITE, 0.25);
  }
}

// The whole screenshot fitted into the handheld's screen, with a border of
// the bezel's colour when its shape differs.
canvas_t small_picture(const rle_picture_t& shot) {
  canvas_t from(shot.width, shot.height);
  for (size_t i = 0; i < from.pixels.size(); ++i) {
    const uint8_t* p = &shot.rgba[i * 4];
    // Alpha is applied over black: a channel of 200 at alpha 128 becomes about 100.4. shot.rgba
    // must hold width × height × 4 bytes.
    for (int c = 0; c < 3; ++c) from.pixels[i][c] = p[c] * p[3] / 255.0;
  }
  // The smaller scale keeps the whole shot inside the screen. For example, a 480 × 272 shot gives
  // min(0.267, 0.353) = 0.267, so it becomes 128 × 73 with bezel-coloured rows above and below.
  const double scale = std::min(double(MENU_SMALL_WIDTH) / shot.width, double(MENU_SMALL_HEIGHT) / shot.height);
  // The max of 1 keeps a very narrow or very flat shot from rounding one side down to zero pixels.
  const int width = std::max(1, static_cast<int>(std::nearbyint(shot.width * scale)));
  const int height = std::max(1, static_cast<int>(std::nearbyint(shot.height * scale)));
  // Prefilled with the bezel's colour, which remains as the border wherever the scaled shot leaves
  // room; the shot is centred, 11 rows down in the 128 × 73 case.
  canvas_t small(MENU_SMALL_WIDTH, MENU_SMALL_HEIGHT, BEZEL);
  paste(small, scaled(from, width, height), (MENU_SMALL_WIDTH - width) / 2, (MENU_SMALL_HEIGHT - height) / 2);
  return small;
}

// Rows of 8-bit red, green and blue, from `top` for `height` rows.
std::vector<uint8_t> rgb_rows(const canvas_t& canvas, int top, int height) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(canvas.width) * height * 3);
  // Rows top to top + height - 1 must exist on the canvas; each channel is clamped to 0 to 255 and
  // rounded to the nearest integer.
  for (int y = top; y < top + height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      for (double value : canvas.at(x, y))
        rgb.push_back(static_cast<uint8_t>(std::nearbyint(std::clamp(value, 0.0, 255.0))));
  return rgb;
}

std::vector<uint8_t> encode_jpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality) {
  jpeg_compress_struct compress{};
  jpeg_error_mgr errors{};
  // libjpeg's standard error manager ends the process on a fatal error, so this function returns
  // only after a successful encode.
  compress.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compress);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer itself; `buffer` and `size` are valid after
  // jpeg_finish_compress.
  jpeg_mem_dest(&compress, &buffer, &size);
  compress.image_width = static_cast<JDIMENSION>(width);
  compress.image_height = static_cast<JDIMENSION>(height);
  compress.input_components = 3;
  // in_color_space must be set before jpeg_set_defaults, because the defaults are chosen from it.
  compress.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compress);
  jpeg_set_quality(&compress, quality, TRUE);
  // Optimised Huffman tables make the file smaller without changing any pixel.
  compress.optimize_coding = TRUE;
  jpeg_start_compress(&compress, TRUE);
  while (compress.next_scanline < compress.image_height) {
    // `rgb` must hold width × height × 3 bytes. libjpeg's row type is not const, but it only reads
    // the row.
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(compress.next_scanline) * width * 3]);
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);
  // The bytes are copied out before the compressor is destroyed and libjpeg's buffer is freed.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&compress);
  std::free(buffer);
  return bytes;
}

}  // namespace

std::string menu_title_of(std::string_view rom_name) {
  // Only '/' counts as a folder separator. For example, "games/Fire.QVR" becomes "Fire"; a name
  // that is exactly ".qvr" becomes "".
  const size_t slash = rom_name.rfind('/');
  std::string name(slash == std::string_view::npos ? rom_name : rom_name.substr(slash + 1));
  if (name.size() >= 4) {
    std::string extension = name.substr(name.size() - 4);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".qvr") name.resize(name.size() - 4);
  }
  return name;
}

std::string menu_label_of(std::string_view text, bool from_title) {
  // Without a '(', find returns npos and the whole text is kept.
  if (from_title) text = text.substr(0, text.find('('));
  std::string label;
  for (char c : text) {
    // Only ASCII a to z are raised; any other character that is not in the font becomes a space on
    // the next line.
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    const char shown = capitals().count(upper) != 0 ? upper : ' ';
    // Spaces run together, and none leads.
    if (shown == ' ' && (label.empty() || label.back() == ' ')) continue;
    label += shown;
  }
  // Truncating to 22 characters can leave a space at the end, so trailing spaces are trimmed
  // afterwards. For example, "Fire (Wide Screen)" becomes "FIRE " and then "FIRE".
  label = label.substr(0, MENU_LABEL_MAX);
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

// `colour` is written only when all six hex digits are valid. For example, "#1a2B3c" gives {26,
// 43, 60}.
bool menu_parse_colour(std::string_view text, std::array<uint8_t, 3>& colour) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return false;
  for (int i = 0; i < 3; ++i)
    colour[i] = static_cast<uint8_t>(std::strtoul(std::string(text.substr(2 * i, 2)).c_str(), nullptr, 16));
  return true;
}

menu_pictures_t menu_pictures_draw(const rle_picture_t& shot, const std::string& label,
                                   std::array<uint8_t, 3> colour) {
  // The thumbnail is drawn before the scene because the same pixels are both the PNG and the
  // handheld's screen inside the JPEG.
  const canvas_t small = small_picture(shot);
  canvas_t scene(SCENE_WIDTH, SCENE_HEIGHT);
  draw_background(scene);
  draw_handheld(scene, {double(colour[0]), double(colour[1]), double(colour[2])}, label);
  // The thumbnail is pasted after draw_handheld, so it covers the screen area the handheld drew.
  paste(scene, small, LCD_X, LCD_Y);
  menu_pictures_t pictures;
  pictures.small_png = png_encode_rgb(small.width, small.height, rgb_rows(small, 0, small.height));
  pictures.large_jpeg = encode_jpeg(MENU_LARGE_WIDTH, MENU_LARGE_HEIGHT,
                                    rgb_rows(scene, HEADER, MENU_LARGE_HEIGHT), JPEG_QUALITY);
  return pictures;
}
