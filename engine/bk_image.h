// Run-length images: decoding the byte format, and drawing onto the
// background with or without saving what they cover. Image sets bundle several.
#pragma once

#include <cstddef>
#include <cstdint>

// One allocation: this record, then the row table, then the run data (16-bit
// words in machine order). Release it with free().
struct bk_image_t {
  int32_t width;
  int32_t height;
  uint32_t used;     // as stored in the file; never trusted
  uint32_t* rows;    // per row, the byte offset of its first word from the table's start
  uint32_t covered;  // pixels that runs of codes 1 to 4 cover within the width, counted from the runs
  size_t bytes;      // the size of the one allocation
  uint32_t refs;     // 0 when made; for the owner to count who shows the image
  // 0 when made; for the sprite list, which keeps spans (below) of the
  // images it draws often. It sits where the record had padding, so the
  // record's size is what it was.
  uint32_t sprite_spans;
};

// Run codes: the top three bits of a run's header word; the low thirteen are its length.
enum : uint16_t {
  BK_RUN_TRANSPARENT = 0,
  BK_RUN_QUARTER = 1,
  BK_RUN_HALF = 2,
  BK_RUN_THREE_QUARTERS = 3,
  BK_RUN_OPAQUE = 4,
};

// Decodes `size` bytes of the big-endian run-length format. Returns null when
// memory is exhausted or the bytes are not a well-formed image: every row
// offset, run-count word, run and payload must lie inside the input.
// `invalid`, when given, tells the two apart: true for malformed bytes.
bk_image_t* bk_image_create(const void* data, size_t size, bool* invalid = nullptr);
// Pixels that bk_image_blit at (x, y) would save, after clipping.
uint32_t bk_image_covered(const bk_image_t* image, int32_t x, int32_t y);

// Draws with the top-left corner at (x, y), storing each background pixel
// that codes 1 to 4 cover at `saved` first. Returns the position after the
// last stored pixel. Columns outside the background or past the image's
// width are neither drawn nor saved.
uint16_t* bk_image_blit(const bk_image_t* image, int32_t x, int32_t y, uint16_t* saved);
// Restores what bk_image_blit with the same arguments stored at `saved`.
void bk_image_unblit(const bk_image_t* image, int32_t x, int32_t y, const uint16_t* saved);
void bk_image_blit_nobg(const bk_image_t* image, int32_t x, int32_t y);

// An image's rows as one span each, from the first pixel a row covers to
// its last, every pixel ready to draw: what the picture adds and how much of
// the background stays. For images drawn as sprites frame after frame:
// drawing from spans decodes no runs, and saves whole spans, so that erasing
// is a copy. One allocation, records first; release it with free().
struct bk_image_spans_t {
  int32_t width;
  int32_t height;
  uint32_t pixels;   // in all spans
  uint32_t covered;  // of those, the ones runs of codes 1 to 4 cover (the image's `covered`)
  size_t bytes;      // the size of the one allocation
};
// Null when memory is exhausted or the spans would hold more than `limit` pixels.
bk_image_spans_t* bk_image_spans_create(const bk_image_t* image, uint32_t limit);
// Draws what bk_image_blit draws, storing at `saved` first every pixel of
// each row's span that lies on the background (those the image leaves
// transparent between its first and last too), and adds to `covered` the
// pixels bk_image_blit would have stored. Returns the position after the
// last stored pixel: at most `pixels` further on, and at most `pixels` less
// `covered` further on than the pixels it adds to `covered`.
uint16_t* bk_image_blit_spans(const bk_image_spans_t* spans, int32_t x, int32_t y, uint16_t* saved,
                              uint32_t& covered);
// Puts back what bk_image_blit_spans with the same arguments stored: the
// background as it was, when nothing but later sprites (erased first) was
// drawn on it since.
void bk_image_unblit_spans(const bk_image_spans_t* spans, int32_t x, int32_t y, const uint16_t* saved);

// A count, then the images in blob order. Release with bk_imageset_destroy.
struct bk_imageset_t {
  uintptr_t count;
  bk_image_t* images[];
};

// Blob: a big-endian 16-bit count, then per image a 32-bit length and that
// many bytes of image. Null when memory is exhausted or a length or an image
// does not fit the blob.
bk_imageset_t* bk_imageset_create(const void* data, size_t size);
void bk_imageset_destroy(bk_imageset_t* set);
