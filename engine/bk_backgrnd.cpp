// The background framebuffer: module-wide, one at a time.
#include "engine/bk_backgrnd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

int32_t width = 0;
int32_t height = 0;
uint16_t* fb = nullptr;
void* pixels = nullptr;

}  // namespace

int bk_backgrnd_create(int32_t new_width, int32_t new_height) {
  if (new_width < 0 || new_height < 0) return -1;
  // The size is multiplied in size_t, so two large int32 sides cannot overflow an int.
  size_t count = static_cast<size_t>(new_width) * static_cast<size_t>(new_height);
  // One spare pixel so an empty background still has an allocation.
  void* allocation = std::malloc((count + 1) * sizeof(uint16_t));
  if (allocation == nullptr) return -1;
  // The old pixels are freed only once the new block exists, so a failed malloc leaves the
  // previous background intact.
  std::free(pixels);
  pixels = allocation;
  fb = static_cast<uint16_t*>(allocation);
  width = new_width;
  height = new_height;
  return 0;
}

void bk_backgrnd_destroy() {
  std::free(pixels);
  pixels = nullptr;
  fb = nullptr;
  width = 0;
  height = 0;
}

struct bk_backgrnd_aside_t {
  int32_t width = 0, height = 0;
  uint16_t* fb = nullptr;
  void* pixels = nullptr;
};

bk_backgrnd_aside_t* bk_backgrnd_aside_new() { return new (std::nothrow) bk_backgrnd_aside_t{}; }

// Exchanging all four fields makes swapping twice restore the module's background exactly.
void bk_backgrnd_aside_swap(bk_backgrnd_aside_t* other) {
  std::swap(width, other->width);
  std::swap(height, other->height);
  std::swap(fb, other->fb);
  std::swap(pixels, other->pixels);
}

void bk_backgrnd_aside_free(bk_backgrnd_aside_t* aside) {
  if (aside == nullptr) return;
  // Only the record's own background is freed; the module's current one is untouched.
  std::free(aside->pixels);
  delete aside;
}

uint16_t* bk_backgrnd_fb(int32_t* width_out, int32_t* height_out) {
  if (width_out) *width_out = width;
  if (height_out) *height_out = height;
  return fb;
}

void bk_backgrnd_clear(uint16_t colour) {
  // After destroy, width and height are 0, so nothing is written through the null fb.
  std::fill_n(fb, static_cast<size_t>(width) * static_cast<size_t>(height), colour);
}

void bk_backgrnd_scroll(int32_t dx, int32_t dy) {
  int64_t w = width;
  int64_t h = height;
  int64_t adx = std::abs(static_cast<int64_t>(dx));
  int64_t ady = std::abs(static_cast<int64_t>(dy));
  // Example on 480 × 272 with dx 1, dy 2: count is 130560 − 960 − 1 = 129599, written from 961 and
  // read from 0, ending exactly at pixel 130560.
  int64_t count = w * h - ady * w - adx;
  if (count <= 0) return;
  int64_t destination = std::max<int64_t>(dy, 0) * w + std::max<int64_t>(dx, 0);
  int64_t source = std::max<int64_t>(-static_cast<int64_t>(dy), 0) * w + std::max<int64_t>(-static_cast<int64_t>(dx), 0);
  std::memmove(fb + destination, fb + source, static_cast<size_t>(count) * sizeof(uint16_t));
}
