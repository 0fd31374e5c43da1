// The animated GIF capture.
#include "shell/gif_capture.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace {

GifFileType* gif = nullptr;
bool healthy = true;
unsigned frame_count = 0;
constexpr unsigned FRAME_STEP = 3;          // every third frame of 60 a second
constexpr int FRAME_DELAY_CENTISECONDS = 5;  // shown for 1/20 s

GifColorType colour_of(uint16_t p) {
  auto expand = [](unsigned value, unsigned bits) {
    return static_cast<GifByteType>((value << (8 - bits)) | (value >> (2 * bits - 8)));
  };
  return {expand(p >> 11, 5), expand((p >> 5) & 63, 6), expand(p & 31, 5)};
}

// The frame's pixels as palette indices, and the palette (at most 256).
bool index_frame(const std::vector<uint16_t>& pixels, std::vector<GifByteType>& indices,
                 std::vector<GifColorType>& palette) {
  std::unordered_map<uint16_t, GifByteType> slots;
  indices.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    auto found = slots.find(pixels[i]);
    if (found == slots.end()) {
      if (slots.size() == 256) break;
      found = slots.emplace(pixels[i], static_cast<GifByteType>(slots.size())).first;
      palette.push_back(colour_of(pixels[i]));
    }
    indices[i] = found->second;
    if (i + 1 == pixels.size()) return true;
  }
  if (pixels.empty()) return true;
  // More than 256 colours: giflib's quantizer picks them.
  std::vector<GifByteType> red(pixels.size()), green(pixels.size()), blue(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const GifColorType c = colour_of(pixels[i]);
    red[i] = c.Red;
    green[i] = c.Green;
    blue[i] = c.Blue;
  }
  int size = 256;
  palette.assign(256, GifColorType{});
  return GifQuantizeBuffer(static_cast<unsigned>(pixels.size()), 1, &size, red.data(), green.data(), blue.data(),
                           indices.data(), palette.data()) == GIF_OK;
}

void write_frame(const std::vector<uint16_t>& pixels, int width, int height) {
  std::vector<GifByteType> indices;
  std::vector<GifColorType> palette;
  if (!index_frame(pixels, indices, palette)) {
    healthy = false;
    return;
  }
  int colours = 2;
  while (colours < static_cast<int>(palette.size())) colours *= 2;
  palette.resize(static_cast<size_t>(colours), GifColorType{});
  ColorMapObject* map = GifMakeMapObject(colours, palette.data());
  GraphicsControlBlock control{};
  control.DelayTime = FRAME_DELAY_CENTISECONDS;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  bool ok = map != nullptr && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, map) == GIF_OK;
  for (int y = 0; ok && y < height; ++y)
    ok = EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * width, width) == GIF_OK;
  if (map != nullptr) GifFreeMapObject(map);
  healthy = healthy && ok;
}

}  // namespace

bool gif_start(const std::string& path) {
  if (gif != nullptr) gif_stop();
  int error = 0;
  gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return false;
  EGifSetGifVersion(gif, true);
  healthy = EGifPutScreenDesc(gif, 480, 272, 8, 0, nullptr) == GIF_OK;
  // Plays over and over.
  const GifByteType loop[] = {1, 0, 0};
  healthy = healthy && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
            EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
            EGifPutExtensionTrailer(gif) == GIF_OK;
  frame_count = 0;
  return true;
}

void gif_frame(SDL_Surface* screen) {
  if (gif == nullptr || screen == nullptr || screen->format->BitsPerPixel != 16 || !healthy) return;
  if (frame_count++ % FRAME_STEP != 0) return;
  const int width = std::min(screen->w, 480), height = std::min(screen->h, 272);
  std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(screen->pixels) + y * screen->pitch);
    std::copy(row, row + width, pixels.begin() + static_cast<size_t>(y) * width);
  }
  write_frame(pixels, width, height);
}

bool gif_stop() {
  if (gif == nullptr) return true;
  int error = 0;
  const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
  gif = nullptr;
  return closed && healthy;
}

bool gif_capturing() { return gif != nullptr; }
