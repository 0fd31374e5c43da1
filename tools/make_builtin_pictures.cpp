// Draws the player's built-in pictures in code and writes them as run-length
// images: the controller of the help overlay, and the outlined label font.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/files.h"
#include "formats/rle_writer.h"

namespace {

// ---------------------------------------------------------------------------
// The label font, "boxy bold": 16 pixels high, white strokes three pixels
// wide with a one-pixel dark outline around them. Each glyph is drawn below
// as its white strokes only, rows 1 to 14 of the cell and columns 1 to
// width − 3: the outline takes the pixels around them, and the last column
// stays clear, since labels overlap neighbouring glyphs by one column.
// Capitals and digits stand on rows 2 to 13; an empty string is a blank row.

struct glyph_t {
  // The drawn character. Its byte value, in two hex digits, names the output file.
  char character;
  // The full cell width in pixels: the stroke columns plus an outline column on each side and the
  // clear last column. Each non-empty strokes row must be width − 3 long; for example 'A' at 14
  // has rows of 11 characters.
  int width;
  // Stroke rows for cell rows 1 to 14. Entries left out of an initializer are null and read as
  // blank rows. Only '#' marks white; any other character stays clear.
  const char* rows[14];
};

// Each entry becomes its own file, so the order of the table is not used for lookup. The table
// holds no lowercase letters.
const glyph_t glyphs[] = {
    {' ', 8, {}},
    {'!', 8, {"", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", "", "", ".###.", ".###.", ""}},
    {'"', 14, {"", ".###...###.", ".###...###.", ".###...###.", ".###...###."}},
    {'#', 18, {"", "...###...###...", "...###...###...", "...###...###...", "###############", "###############",
               "...###...###...", "...###...###...", "###############", "###############", "...###...###...",
               "...###...###...", "...###...###...", ""}},
    {'$', 14, {"....###....", ".#########.", "###########", "###.###.###", "###.###....", "###.###....", "##########.",
               ".##########", "....###.###", "....###.###", "###.###.###", "###########", ".#########.",
               "....###...."}},
    {'%', 20, {"", ".####......###...", "##..##.....###...", "##..##....###....", "##..##...###.....",
               ".####...###......", ".......###.......", "......###........", ".....###....####.",
               "....###....##..##", "...###.....##..##", "..###......##..##", ".###........####.", ""}},
    {'&', 18, {"", "...######......", "..########.....", "..###..###.....", "..###..###.....", "...######......",
               "..#######..###.", ".###...###.###.", "###.....#####..", "###......###...", "###.....#####..",
               ".##########.###", "..#######....##", ""}},
    {'\'', 8, {"", ".###.", ".###.", ".###.", ".###."}},
    {'(', 10, {"....###", "...###.", "..###..", "..###..", ".###...", ".###...", ".###...", ".###...", ".###...",
               ".###...", "..###..", "..###..", "...###.", "....###"}},
    {')', 10, {"###....", ".###...", "..###..", "..###..", "...###.", "...###.", "...###.", "...###.", "...###.",
               "...###.", "..###..", "..###..", ".###...", "###...."}},
    {'*', 12, {"", "", "", "...###...", "##.###.##", ".#######.", "..#####..", ".#######.", "##.###.##",
               "...###..."}},
    {'+', 16, {"", "", ".....###.....", ".....###.....", ".....###.....", ".....###.....", ".###########.",
               ".###########.", ".....###.....", ".....###.....", ".....###.....", ".....###....."}},
    {',', 10, {"", "", "", "", "", "", "", "", "", "", "..###..", "..###..", "..###..", ".###..."}},
    {'-', 12, {"", "", "", "", "", "", ".#######.", ".#######."}},
    {'.', 8, {"", "", "", "", "", "", "", "", "", "", ".###.", ".###.", ".###.", ""}},
    {'/', 12, {"......###", "......###", ".....###.", ".....###.", "....###..", "....###..", "...###...",
               "...###...", "..###....", "..###....", ".###.....", ".###.....", "###......", "###......"}},
    {'0', 14, {"", ".#########.", "###########", "###.....###", "###.....###", "###..#..###", "###..#..###",
               "###..#..###", "###..#..###", "###.....###", "###.....###", "###########", ".#########.", ""}},
    {'1', 8, {"", "..###", ".####", "#####", "..###", "..###", "..###", "..###", "..###", "..###", "..###", "..###",
              "..###", ""}},
    {'2', 14, {"", ".#########.", "###########", "###.....###", "........###", "........###", ".##########",
               "##########.", "###........", "###........", "###........", "###########", "###########", ""}},
    {'3', 14, {"", ".#########.", "###########", "###.....###", "........###", "........###", "...#######.",
               "...#######.", "........###", "........###", "###.....###", "###########", ".#########.", ""}},
    {'4', 14, {"", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###", "###########",
               "###########", "........###", "........###", "........###", "........###", "........###", ""}},
    {'5', 14, {"", "###########", "###########", "###........", "###........", "###........", "##########.",
               "###########", "........###", "........###", "###.....###", "###########", ".#########.", ""}},
    {'6', 14, {"", ".#########.", "###########", "###.....###", "###........", "###........", "##########.",
               "###########", "###.....###", "###.....###", "###.....###", "###########", ".#########.", ""}},
    {'7', 14, {"", "###########", "###########", "........###", ".......###.", "......###..", ".....###...",
               "....###....", "....###....", "....###....", "....###....", "....###....", "....###....", ""}},
    {'8', 14, {"", ".#########.", "###########", "###.....###", "###.....###", "###.....###", ".#########.",
               "###########", "###.....###", "###.....###", "###.....###", "###########", ".#########.", ""}},
    {'9', 14, {"", ".#########.", "###########", "###.....###", "###.....###", "###.....###", "###########",
               ".##########", "........###", "........###", "###.....###", "###########", ".#########.", ""}},
    {':', 8, {"", "", "", ".###.", ".###.", ".###.", "", "", "", "", ".###.", ".###.", ".###.", ""}},
    {';', 8, {"", "", "", ".###.", ".###.", ".###.", "", "", "", "", ".###.", ".###.", ".###.", ".##.."}},
    {'<', 12, {"", "", ".......##", ".....####", "...####..", ".####....", "###......", "###......", ".####....",
               "...####..", ".....####", ".......##"}},
    {'=', 12, {"", "", "", "", "#########", "#########", "", "", "#########", "#########"}},
    {'>', 12, {"", "", "##.......", "####.....", "..####...", "....####.", "......###", "......###", "....####.",
               "..####...", "####.....", "##......."}},
    {'?', 16, {"", "..#########..", ".###########.", ".###.....###.", ".........###.", ".........###.",
               "......#####..", ".....#####...", ".....###.....", "", "", ".....###.....", ".....###.....", ""}},
    {'@', 16, {"", "..#########..", ".###########.", "###.......###", "##..######.##", "##.###..##.##",
               "##.##...##.##", "##.###..##.##", "##..#########", "###.....####.", ".###.........",
               ".###########.", "..#########..", ""}},
    {'A', 14, {"", "..#######..", ".#########.", "###.....###", "###.....###", "###.....###", "###########",
               "###########", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###", ""}},
    {'B', 14, {"", "##########.", "###########", "###.....###", "###.....###", "###.....###", "##########.",
               "##########.", "###.....###", "###.....###", "###.....###", "###########", "##########.", ""}},
    {'C', 14, {"", ".#########.", "###########", "###.....###", "###........", "###........", "###........",
               "###........", "###........", "###........", "###.....###", "###########", ".#########.", ""}},
    {'D', 14, {"", "#########..", "##########.", "###....####", "###.....###", "###.....###", "###.....###",
               "###.....###", "###.....###", "###.....###", "###....####", "##########.", "#########..", ""}},
    {'E', 14, {"", "###########", "###########", "###........", "###........", "###........", "#########..",
               "#########..", "###........", "###........", "###........", "###########", "###########", ""}},
    {'F', 14, {"", "###########", "###########", "###........", "###........", "###........", "#########..",
               "#########..", "###........", "###........", "###........", "###........", "###........", ""}},
    {'G', 14, {"", ".#########.", "###########", "###.....###", "###........", "###........", "###..######",
               "###..######", "###.....###", "###.....###", "###.....###", "###########", ".#########.", ""}},
    {'H', 14, {"", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###", "###########",
               "###########", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###", ""}},
    {'I', 8, {"", "#####", "#####", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", "#####",
              "#####", ""}},
    {'J', 14, {"", "........###", "........###", "........###", "........###", "........###", "........###",
               "........###", "........###", "###.....###", "###.....###", "###########", ".#########.", ""}},
    {'K', 14, {"", "###.....###", "###....###.", "###...###..", "###..###...", "###.###....", "######.....",
               "######.....", "###.###....", "###..###...", "###...###..", "###....###.", "###.....###", ""}},
    {'L', 14, {"", "###........", "###........", "###........", "###........", "###........", "###........",
               "###........", "###........", "###........", "###........", "###########", "###########", ""}},
    {'M', 18, {"", "####.......####", "#####.....#####", "######...######", "###.###.###.###", "###..#####..###",
               "###...###...###", "###.........###", "###.........###", "###.........###", "###.........###",
               "###.........###", "###.........###", ""}},
    {'N', 16, {"", "###.......###", "####......###", "#####.....###", "######....###", "###.###...###",
               "###..###..###", "###..###..###", "###...###.###", "###....######", "###.....#####",
               "###......####", "###.......###", ""}},
    {'O', 14, {"", ".#########.", "###########", "###.....###", "###.....###", "###.....###", "###.....###",
               "###.....###", "###.....###", "###.....###", "###.....###", "###########", ".#########.", ""}},
    {'P', 14, {"", "##########.", "###########", "###.....###", "###.....###", "###.....###", "###########",
               "##########.", "###........", "###........", "###........", "###........", "###........", ""}},
    {'Q', 16, {"", ".#########...", "###########..", "###.....###..", "###.....###..", "###.....###..",
               "###.....###..", "###.....###..", "###.....###..", "###..######..", "###...#####..",
               "############.", ".############", "...........##"}},
    {'R', 14, {"", "##########.", "###########", "###.....###", "###.....###", "###.....###", "###########",
               "##########.", "###..###...", "###...###..", "###....###.", "###.....###", "###.....###", ""}},
    {'S', 14, {"", ".#########.", "###########", "###.....###", "###........", "###........", "##########.",
               ".##########", "........###", "........###", "###.....###", "###########", ".#########.", ""}},
    {'T', 16, {"", "#############", "#############", ".....###.....", ".....###.....", ".....###.....",
               ".....###.....", ".....###.....", ".....###.....", ".....###.....", ".....###.....",
               ".....###.....", ".....###.....", ""}},
    {'U', 14, {"", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###",
               "###.....###", "###.....###", "###.....###", "###.....###", "###########", ".#########.", ""}},
    {'V', 14, {"", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###", "###.....###",
               "###.....###", ".###...###.", ".###...###.", "..###.###..", "...#####...", "....###....", ""}},
    {'W', 18, {"", "###.........###", "###.........###", "###.........###", "###.........###", "###.........###",
               "###.........###", "###...###...###", "###..#####..###", "###.###.###.###", "######...######",
               "#####.....#####", "####.......####", ""}},
    {'X', 14, {"", "###.....###", "###.....###", ".###...###.", "..###.###..", "...#####...", "....###....",
               "....###....", "...#####...", "..###.###..", ".###...###.", "###.....###", "###.....###", ""}},
    {'Y', 16, {"", "###.......###", "###.......###", ".###.....###.", "..###...###..", "...###.###...",
               "....#####....", ".....###.....", ".....###.....", ".....###.....", ".....###.....",
               ".....###.....", ".....###.....", ""}},
    {'Z', 14, {"", "###########", "###########", "........###", ".......###.", "......###..", ".....###...",
               "....###....", "...###.....", "..###......", ".###.......", "###########", "###########", ""}},
    {'[', 10, {".#####.", ".###...", ".###...", ".###...", ".###...", ".###...", ".###...", ".###...", ".###...",
               ".###...", ".###...", ".###...", ".###...", ".#####."}},
    {'\\', 12, {"###......", "###......", ".###.....", ".###.....", "..###....", "..###....", "...###...",
                "...###...", "....###..", "....###..", ".....###.", ".....###.", "......###", "......###"}},
    {']', 10, {".#####.", "...###.", "...###.", "...###.", "...###.", "...###.", "...###.", "...###.", "...###.",
               "...###.", "...###.", "...###.", "...###.", ".#####."}},
    {'^', 16, {"", ".....###.....", "....#####....", "...###.###...", "..###...###..", ".###.....###.",
               "###.......###"}},
    {'_', 12, {"", "", "", "", "", "", "", "", "", "", "", "", "#########", "#########"}},
    {'`', 10, {"", ".###...", "..###..", "...###."}},
    {'{', 10, {"...####", "..###..", "..###..", "..###..", "..###..", ".###...", "###....", "###....", ".###...",
               "..###..", "..###..", "..###..", "..###..", "...####"}},
    {'|', 8, {".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.", ".###.",
              ".###.", ".###.", ".###."}},
    {'}', 10, {"####...", "..###..", "..###..", "..###..", "..###..", "...###.", "....###", "....###", "...###.",
               "..###..", "..###..", "..###..", "..###..", "####..."}},
    {'~', 18, {"", "", "", "", "", "..####.........", ".#######.....##", "##.....#######.", ".........####..",
               ""}},
};

// Fourteen stroke rows, plus an outline row above and below them.
constexpr int GLYPH_HEIGHT = 16;

// Places the strokes in a white mask, shifted one pixel right and down. Then it paints each pixel
// of the cell: white where the mask is set, dark outline where any of its eight neighbours is
// white, and transparent elsewhere.
rle_picture_t draw_glyph(const glyph_t& glyph) {
  const int width = glyph.width;
  // One outline column on the left, one on the right and the clear last column: a width of 14
  // leaves 11 stroke columns.
  const int strokes_width = width - 3;
  std::vector<bool> white(static_cast<size_t>(width) * GLYPH_HEIGHT, false);
  for (int r = 0; r < 14; ++r) {
    // A row missing from the initializer is null and is read here as an empty row.
    const char* row = glyph.rows[r] != nullptr ? glyph.rows[r] : "";
    int length = static_cast<int>(std::char_traits<char>::length(row));
    // An empty row is blank at any width. Any other length must match exactly, or a logic_error
    // names the glyph and row (for a 10-character row in a width-14 glyph: "is 10 wide, not 11").
    // main then reports it and exits with 1.
    if (length != 0 && length != strokes_width)
      throw std::logic_error(std::string("glyph '") + glyph.character + "' row " + std::to_string(r) + " is " +
                             std::to_string(length) + " wide, not " + std::to_string(strokes_width));
    for (int c = 0; c < length; ++c)
      if (row[c] == '#') white[static_cast<size_t>(r + 1) * width + c + 1] = true;
  }
  // Pixels outside the cell count as not white, so the 3 × 3 test below can run up to the border
  // without indexing outside the mask.
  auto is_white = [&](int x, int y) {
    return x >= 0 && x < width && y >= 0 && y < GLYPH_HEIGHT && white[static_cast<size_t>(y) * width + x];
  };
  // Every byte starts at zero, so a pixel that is neither stroke nor outline stays fully
  // transparent.
  rle_picture_t picture{width, GLYPH_HEIGHT, std::vector<uint8_t>(static_cast<size_t>(width) * GLYPH_HEIGHT * 4, 0)};
  for (int y = 0; y < GLYPH_HEIGHT; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = picture.rgba.data() + 4 * (static_cast<size_t>(y) * width + x);
      bool outline = false;
      // The test covers all nine pixels of the 3 × 3 block, the pixel itself included. White is
      // tested first below, so this only matters for pixels around the strokes.
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) outline = outline || is_white(x + dx, y + dy);
      if (is_white(x, y)) {
        pixel[0] = pixel[1] = pixel[2] = 255;
        pixel[3] = 255;
      } else if (outline) {
        // The outline is an opaque near-black with a slight blue cast.
        pixel[0] = 18, pixel[1] = 18, pixel[2] = 26;
        pixel[3] = 255;
      }
    }
  }
  return picture;
}

// ---------------------------------------------------------------------------
// A small painter for the controller: shapes are signed distance functions
// (negative inside, in pixels), so every edge comes out anti-aliased, and
// bevels follow a shape's outline from its distance gradient.

struct vec_t {
  double x, y;
};
vec_t operator+(vec_t a, vec_t b) { return {a.x + b.x, a.y + b.y}; }
vec_t operator-(vec_t a, vec_t b) { return {a.x - b.x, a.y - b.y}; }
vec_t operator*(vec_t a, double s) { return {a.x * s, a.y * s}; }
double dot(vec_t a, vec_t b) { return a.x * b.x + a.y * b.y; }
double length(vec_t a) { return std::sqrt(dot(a, a)); }
// Turns `p` about the origin by `radians`. With y growing downward, a positive angle turns it
// clockwise on screen: (1, 0) by π/2 becomes (0, 1), which points down.
vec_t rotate(vec_t p, double radians) {
  double c = std::cos(radians), s = std::sin(radians);
  return {c * p.x - s * p.y, s * p.x + c * p.y};
}

struct colour_t {
  double r, g, b, a = 1;
};
// Splits 0xRRGGBB into channels from 0 to 1: 0xD83A3A gives r = 216/255 ≈ 0.85 and g = b = 58/255
// ≈ 0.23. Alpha comes separately.
colour_t rgb(unsigned hex, double alpha = 1) {
  return {(hex >> 16 & 0xFF) / 255.0, (hex >> 8 & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha};
}
// Linear interpolation of all four channels, alpha included: t = 0 gives `a`, t = 1 gives `b`, t =
// 0.5 the midpoint.
colour_t mix(colour_t a, colour_t b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
// A positive amount moves towards white, a negative one towards black, by that fraction of the
// way: 0.5 is halfway to white. The target keeps c's alpha, so only the colour changes.
colour_t lighten(colour_t c, double amount) {
  return amount >= 0 ? mix(c, colour_t{1, 1, 1, c.a}, amount) : mix(c, colour_t{0, 0, 0, c.a}, -amount);
}

using shape_t = std::function<double(vec_t)>;

// Signed distance: zero on the rim, negative inside. A radius-5 circle at (80, 95) gives −5 at its
// centre and +5 at (80, 105).
shape_t circle(vec_t centre, double radius) {
  return [=](vec_t p) { return length(p - centre) - radius; };
}

// A box of half-size `half` with corners rounded by `radius`, turned by `angle` radians.
shape_t round_box(vec_t centre, vec_t half, double radius, double angle = 0) {
  return [=](vec_t p) {
    // Brings `p` into the box's own unrotated frame, centred on the origin.
    vec_t q = rotate(p - centre, -angle);
    // Folding by abs reduces all four corners to one. Adding the radius shrinks the box, so its
    // corner becomes the centre of the rounding circle.
    q = {std::abs(q.x) - half.x + radius, std::abs(q.y) - half.y + radius};
    vec_t outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
    // The length of the positive part is the distance beyond the shrunk corner. The min term gives
    // the depth inside. For half {22, 8.5}, radius 3 at the centre: q = (−19, −5.5), outside = 0,
    // min term = −5.5, result −8.5, which is the half-height.
    return length(outside) + std::min(std::max(q.x, q.y), 0.0) - radius;
  };
}

// A stroke of width 2 × `radius` from `a` to `b`, with round ends.
shape_t capsule(vec_t a, vec_t b, double radius) {
  return [=](vec_t p) {
    vec_t pa = p - a, ba = b - a;
    // The projection of `p` onto the segment, clamped so that points past either end measure to
    // that end, which gives the round caps. For the select pill, ends (155, 150) and (179, 138),
    // the point (167, 144) gives t = 0.5 and distance 0, so −5 inside the pill.
    double t = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * t) - radius;
  };
}

// A stroke of half-width `half_width` along the circle of `radius` about
// `centre`, spanning `aperture` radians either side of the direction
// `towards` (in degrees clockwise from straight up), with round ends.
shape_t arc(vec_t centre, double radius, double half_width, double towards, double aperture) {
  // `towards` arrives in degrees and becomes radians here; `aperture` is already in radians, as
  // the caller converts it.
  double turn = towards * std::numbers::pi / 180;
  // The unit direction of one end of the arc, `aperture` from +y in the folded frame. The end
  // point itself is this vector times the radius.
  vec_t end{std::sin(aperture), std::cos(aperture)};
  return [=](vec_t p) {
    // Into a frame where the arc's middle points along +y.
    vec_t q = rotate(p - centre, -turn);
    // Folding x makes the arc symmetric about +y. Negating y makes straight up on screen, which is
    // negative y, the arc's middle.
    q = {std::abs(q.x), -q.y};
    // The comparison is a cross-product sign test. When q lies past the end direction, the
    // distance is taken to the end point, which gives a round cap; otherwise it is taken to the
    // circle. For q = (0, 1), 0 > sin(aperture) fails, so the point measures to the circle.
    double d = end.y * q.x > end.x * q.y ? length(q - end * radius) : std::abs(length(q) - radius);
    return d - half_width;
  };
}

// The unsigned distance to the nearest of the three edges, given a negative sign when the point is
// inside.
shape_t triangle(vec_t a, vec_t b, vec_t c) {
  return [=](vec_t p) {
    vec_t e0 = b - a, e1 = c - b, e2 = a - c;
    vec_t v0 = p - a, v1 = p - b, v2 = p - c;
    // The vector from the nearest point of edge `e` to `p`, with the projection clamped to the
    // edge's ends.
    auto part = [](vec_t v, vec_t e) { return v - e * std::clamp(dot(v, e) / dot(e, e), 0.0, 1.0); };
    vec_t pq0 = part(v0, e0), pq1 = part(v1, e1), pq2 = part(v2, e2);
    // `s` normalises the winding, so the inside test below works for vertices given in either
    // order.
    double s = e0.x * e2.y - e0.y * e2.x > 0 ? 1 : -1;
    double d = std::min({dot(pq0, pq0), dot(pq1, pq1), dot(pq2, pq2)});
    // Positive on the inner side of all three edges.
    double inside = std::min({s * (v0.x * e0.y - v0.y * e0.x), s * (v1.x * e1.y - v1.y * e1.x),
                              s * (v2.x * e2.y - v2.y * e2.x)});
    return inside > 0 ? -std::sqrt(d) : std::sqrt(d);
  };
}

shape_t smooth_union(shape_t a, shape_t b, double k) {
  return [=](vec_t p) {
    double da = a(p), db = b(p);
    // A polynomial smooth minimum. Where the two distances differ by k or more, h clamps and the
    // smaller one wins outright. Where they are equal, h = 0.5 and the result is k/4 below both:
    // for k = 40 that is 10 pixels deeper, which fills the join.
    double h = std::clamp(0.5 + 0.5 * (db - da) / k, 0.0, 1.0);
    return db + (da - db) * h - k * h * (1 - h);
  };
}

shape_t shifted(shape_t shape, vec_t by) {
  // Moves the shape by `by`. Used for the drop shadows, offset down and to the right.
  return [=](vec_t p) { return shape(p - by); };
}

shape_t unite(shape_t a, shape_t b) {
  // A hard union: the smaller distance wins, with a sharp crease where the shapes meet.
  return [=](vec_t p) { return std::min(a(p), b(p)); };
}

// The outward normal, by central differences 0.5 pixels either side, normalised. Where the field
// is flat it returns zero, and a bevel then adds nothing there.
vec_t gradient(const shape_t& shape, vec_t p) {
  constexpr double e = 0.5;
  vec_t g{shape({p.x + e, p.y}) - shape({p.x - e, p.y}), shape({p.x, p.y + e}) - shape({p.x, p.y - e})};
  double l = length(g);
  return l > 0 ? g * (1 / l) : vec_t{0, 0};
}

// Light falls from the upper left.
const vec_t LIGHT{-0.55, -0.835};

// A paint: the colour at a point, given the shape's distance there.
using paint_t = std::function<colour_t(vec_t, double)>;

paint_t flat(colour_t c) {
  // The same colour at every point and depth.
  return [=](vec_t, double) { return c; };
}

// Top-to-bottom shading between two colours over rows `from` to `to`.
paint_t vertical(colour_t top, colour_t bottom, double from, double to) {
  // Clamped, so rows above `from` get `top` and rows below `to` get `bottom`. For the body, 12 to
  // 176, row 94 is the midpoint.
  return [=](vec_t p, double) { return mix(top, bottom, std::clamp((p.y - from) / (to - from), 0.0, 1.0)); };
}

// A rim `width` pixels wide inside the shape's edge, lit where the outline
// faces the light: raised with a positive `strength`, sunken with a negative one.
paint_t bevelled(shape_t shape, paint_t base, double width, double strength) {
  return [=](vec_t p, double d) {
    colour_t c = base(p, d);
    // `d` is negative inside, so depth is how far in the point lies.
    double depth = -d;
    // Deeper than the rim width, the base colour is kept unchanged.
    if (depth >= width) return c;
    // Falls from 1 at the outline to 0 at `width` deep. The anti-aliased fringe just outside,
    // where depth is negative, is clamped to 1.
    double edge = 1 - std::max(depth, 0.0) / width;
    // LIGHT points up and to the left, so an edge whose outward normal faces that way gives a
    // positive value and lightens a raised rim. A negative strength darkens that side and lightens
    // the side facing away, which reads as sunken.
    double lit = dot(gradient(shape, p), LIGHT);
    return lighten(c, std::clamp(strength * lit * edge, -1.0, 1.0));
  };
}

// A round button's dome: a soft highlight up and left of the centre.
paint_t domed(vec_t centre, double radius, colour_t c) {
  return [=](vec_t p, double) {
    // The highlight sits 0.45 radius towards the light. For radius 11.5 that is about 5.2 pixels
    // up and to the left of the centre.
    vec_t spot = centre + LIGHT * (radius * 0.45);
    double t = std::clamp(length(p - spot) / (radius * 1.3), 0.0, 1.0);
    // Lightens by 0.35 at the spot, down to −0.25 (darker) at t = 1, which is reached 1.3 radii
    // away: about 15 pixels for radius 11.5.
    return lighten(c, 0.35 * (1 - t) * (1 - t) - 0.25 * t * t);
  };
}

// Starts fully transparent. Each fill composites over what is already there, so the order of the
// calls is the order of the layers, bottom first.
struct canvas_t {
  int width, height;
  std::vector<colour_t> pixels;  // premultiplied

  canvas_t(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, colour_t{0, 0, 0, 0}) {}

  // Samples each pixel at its centre. The coverage ramp 0.5 − d / softness is 0.5 on the edge and
  // spreads over `softness` pixels: the shadows use 2 or 2.5 for a blur. The paint is called only
  // where coverage is positive.
  void fill(const shape_t& shape, const paint_t& paint, double opacity = 1, double softness = 1) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        vec_t p{x + 0.5, y + 0.5};
        double d = shape(p);
        double coverage = std::clamp(0.5 - d / softness, 0.0, 1.0);
        if (coverage <= 0) continue;
        colour_t c = paint(p, d);
        double a = c.a * coverage * opacity;
        colour_t& to = pixels[static_cast<size_t>(y) * width + x];
        // Source-over in premultiplied form: the new colour weighted by `a`, over the old one
        // weighted by 1 − a.
        to = {c.r * a + to.r * (1 - a), c.g * a + to.g * (1 - a), c.b * a + to.b * (1 - a), a + to.a * (1 - a)};
      }
    }
  }

  // Turns the premultiplied pixels back into straight-alpha RGBA bytes.
  rle_picture_t picture() const {
    rle_picture_t out{width, height, std::vector<uint8_t>(pixels.size() * 4, 0)};
    for (size_t i = 0; i < pixels.size(); ++i) {
      const colour_t& c = pixels[i];
      // Faint fringes would still be drawn at a quarter; leave them out.
      if (c.a < 0.1) continue;
      // Here c.a is at least 0.1, so dividing the premultiplied channel by it gives the straight
      // colour. It is clamped and rounded to 0–255.
      auto channel = [&](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v / c.a, 0.0, 1.0) * 255)); };
      out.rgba[4 * i] = channel(c.r);
      out.rgba[4 * i + 1] = channel(c.g);
      out.rgba[4 * i + 2] = channel(c.b);
      out.rgba[4 * i + 3] = static_cast<uint8_t>(std::lround(std::clamp(c.a, 0.0, 1.0) * 255));
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// The controller: a classic pad seen from the front, 414 × 181. The help
// overlay writes each button's label at fixed points of this picture, so the
// buttons sit where those points expect them:
//   d-pad centred on (80, 95), arms reaching 22 pixels out;
//   face buttons in a diamond about (331, 95): X above, A right, B below, Y left;
//   select and start at (167, 144) and (232, 144);
//   L1 and R1 on the top edge near x 76 and 338, L2 and R2 on the upper corners;
//   room for the key caps the overlay writes: on the face buttons, under L1
//   and R1 at y 30, above select and start at y 122.

constexpr int PAD_WIDTH = 414, PAD_HEIGHT = 181;

// Paints layer by layer, bottom first: the shadow, the shoulder buttons (mostly covered by the
// body painted next), the body, the two sunken beds with the d-pad and face buttons, and last
// select and start.
rle_picture_t draw_controller() {
  canvas_t canvas(PAD_WIDTH, PAD_HEIGHT);

  const vec_t left_lobe{88, 94}, right_lobe{326, 94};
  const double lobe_radius = 82;
  // The two 82-pixel lobes join almost hard, with k = 1. The box across the middle then blends in
  // with k = 40, giving a smooth waist between them.
  shape_t body = smooth_union(smooth_union(circle(left_lobe, lobe_radius), circle(right_lobe, lobe_radius), 1),
                              round_box({207, 96}, {122, 62}, 24), 40);

  // Shadow under the body.
  canvas.fill(shifted(body, {0, 3}), flat(rgb(0x000000, 0.5)), 1, 2.5);

  // Shoulder buttons, mostly behind the body: the second pair lower on the corners.
  const colour_t trigger = rgb(0x5C5C68), shoulder = rgb(0x8A8A96);
  // Converts the aperture from degrees to radians for arc, and gives each shoulder button a raised
  // 3-pixel rim.
  auto shoulder_button = [&](vec_t centre, double radius, double half_width, double towards, double aperture,
                             colour_t c) {
    shape_t shape = arc(centre, radius, half_width, towards, aperture * std::numbers::pi / 180);
    canvas.fill(shape, bevelled(shape, flat(c), 3, 0.45));
  };
  // The second pair runs on a larger circle, 89 against 84, turned 52.6° from straight up towards
  // the corners, with a narrower span of 11° either side. Negating `towards` mirrors the left
  // button onto the right.
  shoulder_button(left_lobe, 89, 7, -52.6, 11, trigger);
  shoulder_button(right_lobe, 89, 7, 52.6, 11, trigger);
  shoulder_button(left_lobe, 84, 8, -7.8, 19, shoulder);
  shoulder_button(right_lobe, 84, 8, 7.8, 19, shoulder);

  // The body: light grey, lighter at the top, with a raised rim.
  canvas.fill(body, bevelled(body, vertical(rgb(0xD4D4DC), rgb(0xA9A9B4), 12, 176), 5, 0.55));

  // The d-pad in its round, sunken bed.
  const vec_t pad_centre{80, 95};
  shape_t bed = circle(pad_centre, 35);
  // A negative strength makes the bed look sunken. Its shading runs darker to lighter from top to
  // bottom, the reverse of the body.
  canvas.fill(bed, bevelled(bed, vertical(rgb(0x9C9CA8), rgb(0xB4B4BE), 60, 130), 4, -0.5));
  // Two rounded boxes, 44 × 17 each, one lying and one standing, form the cross.
  shape_t cross = unite(round_box(pad_centre, {22, 8.5}, 3), round_box(pad_centre, {8.5, 22}, 3));
  // The shadow is offset 1 right and 2 down and softened over 2 pixels. It is drawn first, so the
  // cross covers most of it.
  canvas.fill(shifted(cross, {1, 2}), flat(rgb(0x000000, 0.35)), 1, 2);
  canvas.fill(cross, bevelled(cross, flat(rgb(0x3A3A44)), 3, 0.5));
  // A small sunken dimple at the d-pad's centre.
  canvas.fill(circle(pad_centre, 5), bevelled(circle(pad_centre, 5), flat(rgb(0x30303A)), 2, -0.6));
  const colour_t arrow = rgb(0x5A5A66);
  // Each arrow's tip points outward. This one has its tip at y 76, 19 above the centre, and its
  // base at y 82.
  canvas.fill(triangle({80, 76}, {75, 82}, {85, 82}), flat(arrow));
  canvas.fill(triangle({80, 114}, {85, 108}, {75, 108}), flat(arrow));
  canvas.fill(triangle({61, 95}, {67, 100}, {67, 90}), flat(arrow));
  canvas.fill(triangle({99, 95}, {93, 90}, {93, 100}), flat(arrow));

  // The face buttons in their sunken bed, the diamond turned a little.
  const vec_t face_centre{331, 95};
  // The bed, radius 45, leaves room around the four buttons, whose centres lie about 23 pixels
  // from (331, 95).
  shape_t face_bed = circle(face_centre, 45);
  canvas.fill(face_bed, bevelled(face_bed, vertical(rgb(0x9C9CA8), rgb(0xB4B4BE), 50, 140), 4, -0.5));
  // Triangle, Circle, Cross and Square fill the top, right, bottom and left.
  // No key is printed on the picture: the overlay writes each button's key,
  // as the player binds it, on the face buttons and beside the others.
  struct {
    vec_t centre;
    // A 0xRRGGBB value, expanded by rgb.
    unsigned colour;
  } buttons[] = {
      {{329, 72}, 0x3D62D6},   // X, blue
      {{354, 96}, 0xD83A3A},   // A, red
      {{333, 118}, 0xE8BC1E},  // B, yellow
      {{308, 93}, 0x2EA453},   // Y, green
  };
  // For each button: a soft shadow offset (1, 2), then the button itself, domed and with a raised
  // rim.
  for (const auto& button : buttons) {
    const double radius = 11.5;
    canvas.fill(circle(button.centre + vec_t{1, 2}, radius), flat(rgb(0x000000, 0.35)), 1, 2);
    shape_t shape = circle(button.centre, radius);
    canvas.fill(shape, bevelled(shape, domed(button.centre, radius, rgb(button.colour)), 2.5, 0.5));
  }

  // Select and start: dark pills slanting up to the right, in shallow slots.
  for (vec_t centre : {vec_t{167, 144}, vec_t{232, 144}}) {
    // Half of the pill's axis. It slants up to the right, so the ends lie 24 across and 12 up from
    // each other, about 26.8 pixels apart.
    const vec_t along{12, -6};
    // The slot's radius is 8.5 and the pill's is 5, so 3.5 pixels of the sunken slot show around
    // the pill.
    shape_t slot = capsule(centre - along, centre + along, 8.5);
    canvas.fill(slot, bevelled(slot, flat(rgb(0x9A9AA6)), 3, -0.5));
    shape_t pill = capsule(centre - along, centre + along, 5);
    canvas.fill(pill, bevelled(pill, flat(rgb(0x44444E)), 2.5, 0.6));
  }
  return canvas.picture();
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // A failed write becomes a runtime_error carrying the reported problem, which main prints.
  if (std::string problem; !file_write_whole(path.string(), bytes, problem)) throw std::runtime_error(problem);
}

}  // namespace

// Takes one argument, the output directory, and creates it with any missing parents. It writes
// snes.rle and then one boxybold_XX.rle per glyph. Any exception prints a message and returns 1;
// files already written stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_builtin_pictures DIRECTORY\n");
    return 1;
  }
  try {
    std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    write_file(directory / "snes.rle", rle_encode(draw_controller()));
    for (const glyph_t& glyph : glyphs) {
      char name[32];
      // The cast to unsigned char keeps the byte from being sign-extended. The name uses two
      // lowercase hex digits, so 'A' gives boxybold_41.rle.
      std::snprintf(name, sizeof name, "boxybold_%02x.rle", static_cast<unsigned char>(glyph.character));
      write_file(directory / name, rle_encode(draw_glyph(glyph)));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_builtin_pictures: %s\n", error.what());
    return 1;
  }
  return 0;
}
