// Renders run-length images, and labels in the built-in font, onto a PNG file
// through the engine's own blitter, so people can see what the player shows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bk_backgrnd.h"
#include "engine/bk_image.h"
#include "formats/png_writer.h"
#include "formats/rle_writer.h"

namespace {

// Printed to stderr when no output path is given, or when neither an image nor a label is; run
// then returns 1.
const char USAGE[] =
    "usage: rle_preview [options] OUT.png [IMAGE.rle[@X,Y]]...\n"
    "       rle_preview --overlay PICTURES OUT.png [-z N]\n"
    "Draws each image, in order, with its top-left corner at X,Y (centred when\n"
    "no position is given), and then the labels, and writes the result as a PNG.\n"
    "  -s WxH               the background's size (default: the first image's)\n"
    "  -b RRGGBB            the background's colour (default: 202028)\n"
    "  -z N                 magnify N times\n"
    "  -f PICTURES          where the label font's boxybold_XX.rle files are\n"
    "  -l X,Y,ALIGN,TEXT    a label: ALIGN is l (starts at X), r (ends at X) or c\n"
    "  --overlay PICTURES   the help overlay: PICTURES/snes.rle centred on 480 x 272,\n"
    "                       with a sample label at every button\n";

// Every error goes through here; main catches the runtime_error, prints it after "rle_preview: "
// and returns 1.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  // Reads the whole file as bytes; an empty file gives an empty vector, which is left for
  // bk_image_create to judge.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct image_deleter {
  void operator()(bk_image_t* image) const { std::free(image); }
};
using image_ptr = std::unique_ptr<bk_image_t, image_deleter>;

image_ptr load_image(const std::string& path) {
  std::vector<uint8_t> bytes = read_file(path);
  // A null result means the bytes were not taken as an image, and it becomes an error naming the
  // path.
  image_ptr image(bk_image_create(bytes.data(), bytes.size()));
  if (!image) fail(path + " is not a run-length image");
  return image;
}

// ---------------------------------------------------------------------------
// Labels, placed as the help overlay places them: glyphs overlap by one
// column, so a label is 1 + Σ(width − 1) wide; its top is 8 above y.

struct font_t {
  std::string directory;
  // A cache indexed by character code, filled on first use; a slot stays null while its glyph
  // cannot be loaded.
  image_ptr glyphs[128];

  const bk_image_t* glyph(char c) {
    // Lower case folds to upper, so 'q' and 'Q' both become code 0x51 and share the file
    // "/boxybold_51.rle".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto code = static_cast<unsigned char>(c);
    // Only printable ASCII has glyphs; any other character is skipped when labels are measured and
    // drawn.
    if (code < 0x20 || code > 0x7E) return nullptr;
    if (!glyphs[code]) {
      char name[32];
      std::snprintf(name, sizeof name, "/boxybold_%02x.rle", code);
      std::vector<uint8_t> bytes;
      try {
        bytes = read_file(directory + name);
      } catch (const std::exception&) {
        // A missing file is not cached as missing, so the next request for that character tries to
        // read it again.
        return nullptr;
      }
      glyphs[code].reset(bk_image_create(bytes.data(), bytes.size()));
    }
    return glyphs[code].get();
  }
};

void draw_label(font_t& font, int x, int y, char align, const std::string& text) {
  // Starts at 1 and adds width − 1 per glyph: glyphs 6 and 5 wide give 1 + 5 + 4 = 10.
  int length = 1;
  for (char c : text)
    if (const bk_image_t* g = font.glyph(c)) length += g->width - 1;
  // Any ALIGN other than l or r centres. With length 10 and x 100, c starts at 95 and r starts at
  // 90.
  int left = align == 'l' ? x : align == 'r' ? x - length : x - length / 2;
  for (char c : text) {
    if (const bk_image_t* g = font.glyph(c)) {
      // The next glyph starts on this one's last column, which matches how the length was
      // measured.
      bk_image_blit_nobg(g, left, y - 8);
      left += g->width - 1;
    }
  }
}

struct placed_t {
  std::string path;
  // When true, x and y are ignored and the image is centred on the background once its size is
  // known.
  bool centred;
  int x, y;
};

struct label_t {
  int x, y;
  char align;
  std::string text;
};

int run(int argc, char** argv) {
  int width = -1, height = -1, zoom = 1;
  uint32_t background = 0x202028;
  font_t font;
  std::string output;
  std::vector<placed_t> images;
  std::vector<label_t> labels;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument by advancing i, so the main loop does not see the value again.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-s") {
      if (std::sscanf(value().c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
        fail("-s wants WxH");
    } else if (arg == "-b") {
      background = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 16));
    } else if (arg == "-z") {
      zoom = std::atoi(value().c_str());
      if (zoom < 1 || zoom > 16) fail("-z wants 1 to 16");
    } else if (arg == "-f") {
      font.directory = value();
    } else if (arg == "-l") {
      std::string text = value();
      label_t label{};
      int consumed = 0;
      // %n is not counted in sscanf's return, so three conversions are expected. "10,20,c,HI" sets
      // consumed to 8, which leaves the text "HI".
      if (std::sscanf(text.c_str(), "%d,%d,%c,%n", &label.x, &label.y, &label.align, &consumed) != 3 ||
          consumed == 0 || std::strchr("lrc", label.align) == nullptr)
        fail("-l wants X,Y,ALIGN,TEXT");
      label.text = text.substr(static_cast<size_t>(consumed));
      labels.push_back(label);
    } else if (arg == "--overlay") {
      // The controller centred on the player's screen, and a label at each button's point.
      font.directory = value();
      // Overrides any earlier -s, while a later -s overrides this size; the font directory is
      // taken from the same value.
      width = 480, height = 272;
      // Integer division gives left 33 and top 45.
      const int left = (480 - 414) / 2, top = (272 - 181) / 2;
      images.push_back({font.directory + "/snes.rle", false, left, top});
      const label_t points[] = {
          {80, 72, 'c', "UP"},     {80, 118, 'c', "DOWN"}, {58, 95, 'r', "LEFT"}, {102, 95, 'l', "RIGHT"},
          {368, 96, 'l', "JUMP"},  {334, 132, 'c', "FIRE"}, {328, 59, 'c', "X"},   {294, 92, 'r', "Y"},
          {76, 6, 'c', "L1"},      {338, 6, 'c', "R1"},    {12, 36, 'c', "L2"},   {402, 36, 'c', "R2"},
          {167, 144, 'c', "ZOOM"}, {232, 144, 'c', "HELP"},
      };
      for (label_t label : points) {
        // The listed points are relative to the picture's top-left corner, so they are shifted
        // onto the screen.
        label.x += left;
        label.y += top;
        labels.push_back(label);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      fail("unknown option " + arg);
    } else if (output.empty()) {
      output = arg;
    } else {
      placed_t placed{arg, true, 0, 0};
      // rfind allows '@' inside a path. If the text after the last '@' is not X,Y, the whole
      // argument stays the path and the image is centred.
      size_t at = arg.rfind('@');
      if (at != std::string::npos && std::sscanf(arg.c_str() + at + 1, "%d,%d", &placed.x, &placed.y) == 2) {
        placed.path = arg.substr(0, at);
        placed.centred = false;
      }
      images.push_back(placed);
    }
  }
  if (output.empty() || (images.empty() && labels.empty())) {
    std::fputs(USAGE, stderr);
    return 1;
  }
  if (!labels.empty() && font.directory.empty()) fail("labels need the font's directory (-f)");

  std::vector<image_ptr> loaded;
  // Kept in the same order as images, so index i pairs each image with its placement in the draw
  // loop.
  for (const placed_t& placed : images) loaded.push_back(load_image(placed.path));
  if (width < 0) {
    if (loaded.empty()) fail("give the background's size (-s)");
    width = loaded[0]->width, height = loaded[0]->height;
  }
  // The background is the engine's shared canvas: it is created before clearing and blitting, and
  // destroyed only after its pixels are copied.
  if (bk_backgrnd_create(width, height) != 0) fail("no memory for the background");
  // Splits 0xRRGGBB into its channels; each cast keeps the low 8 bits, so digits above six are
  // dropped.
  bk_backgrnd_clear(rle_rgb565(static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                               static_cast<uint8_t>(background)));
  for (size_t i = 0; i < loaded.size(); ++i) {
    const placed_t& placed = images[i];
    // Centred on a 480-wide background, a 100-wide image starts at x 190; an image wider than the
    // background gets a negative x.
    int x = placed.centred ? (width - loaded[i]->width) / 2 : placed.x;
    int y = placed.centred ? (height - loaded[i]->height) / 2 : placed.y;
    bk_image_blit_nobg(loaded[i].get(), x, y);
  }
  for (const label_t& label : labels) draw_label(font, label.x, label.y, label.align, label.text);

  const uint16_t* fb = bk_backgrnd_fb(nullptr, nullptr);
  const int out_width = width * zoom, out_height = height * zoom;
  std::vector<uint8_t> rgb(static_cast<size_t>(out_width) * out_height * 3);
  // Nearest neighbour: output (x,y) reads source (x/zoom, y/zoom), so at zoom 3 each pixel becomes
  // a 3×3 block. The index assumes rows of width pixels.
  for (int y = 0; y < out_height; ++y)
    for (int x = 0; x < out_width; ++x)
      rle_rgb888(fb[(y / zoom) * width + x / zoom], &rgb[(static_cast<size_t>(y) * out_width + x) * 3]);
  // Safe to destroy here because the pixels now live in rgb.
  bk_backgrnd_destroy();

  // On failure, png_write_rgb's message in problem becomes the error.
  if (std::string problem; !png_write_rgb(output, out_width, out_height, rgb, problem)) fail(problem);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rle_preview: %s\n", error.what());
    return 1;
  }
}
