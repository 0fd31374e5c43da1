// The animated GIF capture.
#include "shell/gif_capture.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <vector>

#include "files/files.h"

namespace {

// The open encoder, non-null exactly while a capture runs; end_capture closes it and sets it back
// to null.
GifFileType* gif = nullptr;
file_writer_t file;       // the capture's file until it is saved
uint64_t size_limit = GIF_SIZE_LIMIT;
// Turns false after any failed giflib call or write, and never back until the next gif_start;
// end_capture then abandons the file instead of saving it.
bool healthy = true;
unsigned frame_count = 0;
// Set when gif_frame ended the capture itself (size limit or failure), so that gif_stop still
// hands out last_ending after gif is already null.
bool ended_by_itself = false;
gif_ending_t last_ending;  // of the last capture, until gif_stop tells it
// With the delay below, 60 frames a second become 20 written frames of 1/20 s each, so the GIF
// plays at the game's speed.
constexpr unsigned FRAME_STEP = 3;          // every third frame of 60 a second
constexpr int FRAME_DELAY_CENTISECONDS = 5;  // shown for 1/20 s

// giflib's output: the capture's file.
int put_bytes(GifFileType* output, const GifByteType* bytes, int length) {
  auto* writer = static_cast<file_writer_t*>(output->UserData);
  // Returning 0 instead of `length` is how giflib learns that the write failed.
  return file_write(*writer, std::span<const uint8_t>(bytes, static_cast<size_t>(length))) ? length : 0;
}

// More than a frame of these sides ever takes: LZW codes are at most 12 bits
// a pixel; the palette, the descriptors and the block lengths take the rest.
uint64_t frame_bytes_at_most(int width, int height) { return static_cast<uint64_t>(width) * height * 2 + 4096; }

std::string giflib_says(int error) {
  const char* text = GifErrorString(error);
  return text != nullptr ? text : "the GIF encoder failed";
}

// Writes the trailer and saves the file, or gives it up when anything failed.
void end_capture(bool at_limit) {
  int error = 0;
  const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
  gif = nullptr;
  last_ending = gif_ending_t{};
  last_ending.captured = true;
  if (closed && healthy && file_finish_numbered(file)) {
    last_ending.saved = true;
    last_ending.at_limit = at_limit;
    last_ending.path = file.path;
  } else {
    // A failed write says why; giflib's own failures say less.
    last_ending.problem =
        !file.problem.empty() ? file.problem : "cannot write " + file.path + ": " + giflib_says(error);
    file_abandon(file);
  }
}

GifColorType colour_of(uint16_t p) {
  // Widens a 5- or 6-bit channel to 8 bits by repeating its top bits below it: 5-bit 31 gives 248
  // | 7 = 255, 6-bit 63 gives 252 | 3 = 255, and 0 stays 0.
  auto expand = [](unsigned value, unsigned bits) {
    return static_cast<GifByteType>((value << (8 - bits)) | (value >> (2 * bits - 8)));
  };
  // Reads the pixel as 5 bits of red, 6 of green and 5 of blue, from the top bit down.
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
      // A 257th distinct colour ends the exact pass; the quantizer below then redoes every index
      // and the whole palette.
      if (slots.size() == 256) break;
      found = slots.emplace(pixels[i], static_cast<GifByteType>(slots.size())).first;
      palette.push_back(colour_of(pixels[i]));
    }
    indices[i] = found->second;
    // Returning at the last pixel tells a frame that fit in 256 colours from one that broke out of
    // the loop.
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
  // In and out: the quantizer may lower it, and write_frame then rounds the palette to a power of
  // two.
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
  // A GIF colour map holds a power of two of at least 2 entries: 5 colours become 8, one becomes
  // 2, and the padding is black.
  int colours = 2;
  while (colours < static_cast<int>(palette.size())) colours *= 2;
  palette.resize(static_cast<size_t>(colours), GifColorType{});
  ColorMapObject* map = GifMakeMapObject(colours, palette.data());
  GraphicsControlBlock control{};
  control.DelayTime = FRAME_DELAY_CENTISECONDS;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  // Each call runs only if the ones before it succeeded; the image has no local interlace and
  // carries its own colour map.
  bool ok = map != nullptr && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, map) == GIF_OK;
  for (int y = 0; ok && y < height; ++y)
    ok = EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * width, width) == GIF_OK;
  if (map != nullptr) GifFreeMapObject(map);
  healthy = healthy && ok;
}

}  // namespace

// Any capture still running is ended first; its ending goes to last_ending and is then replaced.
bool gif_start(const std::string& path, std::string& problem, uint64_t limit) {
  if (gif != nullptr) gif_stop();
  ended_by_itself = false;
  if (!file_begin(file, path)) {
    problem = file.problem;
    return false;
  }
  int error = 0;
  gif = EGifOpen(&file, put_bytes, &error);
  if (gif == nullptr) {
    problem = "cannot write " + path + ": " + giflib_says(error);
    file_abandon(file);
    return false;
  }
  size_limit = limit;
  EGifSetGifVersion(gif, true);
  // The logical screen is fixed at 480 by 272 with no global colour map; gif_frame crops every
  // frame to these sides.
  healthy = EGifPutScreenDesc(gif, 480, 272, 8, 0, nullptr) == GIF_OK;
  // Plays over and over.
  const GifByteType loop[] = {1, 0, 0};
  healthy = healthy && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
            EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
            EGifPutExtensionTrailer(gif) == GIF_OK;
  frame_count = 0;
  if (!healthy) {
    end_capture(false);
    problem = last_ending.problem;
    // The failure is returned through `problem`, so gif_stop reports no ending for this capture.
    last_ending = gif_ending_t{};
    return false;
  }
  return true;
}

gif_frame_t gif_frame(SDL_Surface* screen) {
  if (gif == nullptr || screen == nullptr || screen->format->BitsPerPixel != 16) return gif_frame_t::skipped;
  // Counts before testing, so frames 0, 3, 6 and so on are written.
  if (frame_count++ % FRAME_STEP != 0) return gif_frame_t::skipped;
  const int width = std::min(screen->w, 480), height = std::min(screen->h, 272);
  // The trailer's byte too must fit.
  if (file.size + frame_bytes_at_most(width, height) + 1 > size_limit) {
    end_capture(true);
    ended_by_itself = true;
    return gif_frame_t::ended;
  }
  std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Rows are found by pitch, which can be wider than the width's two bytes a pixel.
    const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(screen->pixels) + y * screen->pitch);
    std::copy(row, row + width, pixels.begin() + static_cast<size_t>(y) * width);
  }
  write_frame(pixels, width, height);
  if (healthy) return gif_frame_t::added;
  end_capture(false);
  ended_by_itself = true;
  return gif_frame_t::ended;
}

gif_ending_t gif_stop() {
  // With no capture running and none ended by itself there is nothing to tell: an empty ending.
  if (gif != nullptr) end_capture(false);
  else if (!ended_by_itself) return gif_ending_t{};
  ended_by_itself = false;
  gif_ending_t told = std::move(last_ending);
  last_ending = gif_ending_t{};
  return told;
}

bool gif_capturing() { return gif != nullptr; }

bool gif_ended() { return ended_by_itself; }
