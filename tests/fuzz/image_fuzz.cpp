// Fuzz target for run-length images: any bytes either decode or are refused,
// and a decoded image draws anywhere (from its runs or from its spans)
// without touching memory outside the background, and erases back to
// exactly what was there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/bk_backgrnd.h"
#include "engine/bk_image.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr int WIDTH = 48;
constexpr int HEIGHT = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The first two of four bytes place the image, from well outside every edge to well inside.
  int32_t x = static_cast<int8_t>(data[0]) % 80;
  int32_t y = static_cast<int8_t>(data[1]) % 60;
  // An exactly sized copy so a read past the end is caught.
  std::vector<uint8_t> bytes(data + 4, data + size);
  bk_image_t* image = bk_image_create(bytes.data(), bytes.size());
  if (image == nullptr) return 0;

  static bool created = bk_backgrnd_create(WIDTH, HEIGHT) == 0;
  FUZZ_CHECK(created);
  uint16_t* fb = bk_backgrnd_fb(nullptr, nullptr);
  for (int i = 0; i < WIDTH * HEIGHT; ++i) fb[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
  std::vector<uint16_t> before(fb, fb + WIDTH * HEIGHT);

  uint32_t covered = bk_image_covered(image, x, y);
  FUZZ_CHECK(covered <= WIDTH * HEIGHT);
  // Exactly as many pixels as counted: the sanitizer sees a write past them.
  std::vector<uint16_t> saved(covered);
  uint16_t* end = bk_image_blit(image, x, y, saved.data());
  FUZZ_CHECK(end == saved.data() + covered);
  std::vector<uint16_t> drawn(fb, fb + WIDTH * HEIGHT);
  bk_image_unblit(image, x, y, saved.data());
  FUZZ_CHECK(std::memcmp(before.data(), fb, before.size() * 2) == 0);
  // Drawing without saving draws the same pixels.
  bk_image_blit_nobg(image, x, y);
  FUZZ_CHECK(std::memcmp(drawn.data(), fb, drawn.size() * 2) == 0);
  // So does drawing from the image's spans, which save at most their pixels.
  std::memcpy(fb, before.data(), before.size() * 2);
  if (bk_image_spans_t* spans = bk_image_spans_create(image, 1u << 20)) {
    std::vector<uint16_t> span_saved(spans->pixels);
    uint32_t span_covered = 0;
    uint16_t* span_end = bk_image_blit_spans(spans, x, y, span_saved.data(), span_covered);
    FUZZ_CHECK(span_end <= span_saved.data() + span_saved.size());
    FUZZ_CHECK(span_covered == covered);
    FUZZ_CHECK(std::memcmp(drawn.data(), fb, drawn.size() * 2) == 0);
    bk_image_unblit_spans(spans, x, y, span_saved.data());
    FUZZ_CHECK(std::memcmp(before.data(), fb, before.size() * 2) == 0);
    std::free(spans);
  }
  std::free(image);
  return 0;
}
