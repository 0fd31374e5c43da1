// The sprite list: one module-wide list, re-sorted by layer at every draw,
// with a fixed save area for what the drawn sprites cover, and the spans of
// the images it draws again and again.
#include "engine/bk_sprite.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <utility>

#include "engine/bk_backgrnd.h"

namespace {

struct slot_t {
  bk_sprite_t* sprite;
  uint16_t* saved;
  const bk_image_spans_t* spans;  // what drew it, or null for its image's runs
};

// One slot more than sprites, for the end marker.
slot_t sprites[BK_SPRITE_MAX + 1];
int num_sprites = 0;
int num_visible = 0;
int32_t x0 = 0;
int32_t y0 = 0;
// Sprites drawn from spans save the pixels their spans pass over besides
// those they cover: the area has room for that beyond the pixels a frame's
// sprites may cover.
constexpr int SPANS_SPARE_PIXELS = 65536;
uint16_t saved_backgrnd[BK_SPRITE_SAVE_PIXELS + SPANS_SPARE_PIXELS];
// The background the last draw saved from: an erase puts pixels back on that one only.
const uint16_t* saved_from = nullptr;
int32_t saved_from_width = 0;
int32_t saved_from_height = 0;
// Sorts behind every live sprite and stops the scans below.
bk_sprite_t end_marker = {0, BK_SPRITE_DESTROYED, 0, 0, nullptr, 0};

// The spans of the images drawn as sprites more than once: made at an
// image's second draw, and kept while they fit in SPANS_PIXELS, the least
// recently drawn giving way. An image's sprite_spans is its entry's index
// + 1, or SEEN_ONCE, or TOO_LARGE for spans that would never fit; an entry
// serves an image only while it names that very image, and
// bk_image_create starts every image at 0, so an image freed and another
// made at its address never share spans.
constexpr uint32_t SEEN_ONCE = UINT32_MAX;
constexpr uint32_t TOO_LARGE = UINT32_MAX - 1;
constexpr uint32_t SPANS_PIXELS = BK_SPRITE_SAVE_PIXELS;
struct spans_entry_t {
  const bk_image_t* image;  // compared, never read: the image may be gone
  bk_image_spans_t* spans;  // null for a free entry
  uint64_t drawn;           // the last draw that used it
};
// One game's spans: its images', which its drawn sprites' slots may point
// to, so they go aside with the list.
struct spans_cache_t {
  spans_entry_t entries[BK_SPRITE_MAX];
  uint32_t kept_pixels;
  uint64_t draws;
};
spans_cache_t cache{};

void drop_spans(spans_cache_t& from, spans_entry_t& entry) {
  from.kept_pixels -= entry.spans->pixels;
  std::free(entry.spans);
  entry = {};
}

void drop_all_spans(spans_cache_t& from) {
  for (spans_entry_t& entry : from.entries)
    if (entry.spans != nullptr) drop_spans(from, entry);
}

// The least recently drawn entry that this draw has not used, or null.
spans_entry_t* least_recently_drawn() {
  spans_entry_t* oldest = nullptr;
  for (spans_entry_t& entry : cache.entries)
    if (entry.spans != nullptr && entry.drawn != cache.draws && (oldest == nullptr || entry.drawn < oldest->drawn))
      oldest = &entry;
  return oldest;
}

// The image's spans for this draw, or null for its runs to draw it.
const bk_image_spans_t* spans_for(bk_image_t* image) {
  const uint32_t mark = image->sprite_spans;
  if (mark == 0) {
    image->sprite_spans = SEEN_ONCE;
    return nullptr;
  }
  if (mark == TOO_LARGE) return nullptr;
  if (mark <= BK_SPRITE_MAX && cache.entries[mark - 1].image == image) {
    cache.entries[mark - 1].drawn = cache.draws;
    return cache.entries[mark - 1].spans;
  }
  // Room for new spans: what the entries this draw used leave.
  uint32_t in_use = 0;
  for (const spans_entry_t& entry : cache.entries)
    if (entry.spans != nullptr && entry.drawn == cache.draws) in_use += entry.spans->pixels;
  bk_image_spans_t* spans = bk_image_spans_create(image, SPANS_PIXELS - in_use);
  if (spans == nullptr) {
    if (in_use == 0) image->sprite_spans = TOO_LARGE;
    return nullptr;
  }
  spans_entry_t* free_entry = nullptr;
  while (true) {
    free_entry = nullptr;
    for (spans_entry_t& entry : cache.entries)
      if (entry.spans == nullptr) {
        free_entry = &entry;
        break;
      }
    if (free_entry != nullptr && cache.kept_pixels + spans->pixels <= SPANS_PIXELS) break;
    spans_entry_t* oldest = least_recently_drawn();
    if (oldest == nullptr) {
      std::free(spans);
      return nullptr;
    }
    drop_spans(cache, *oldest);
  }
  *free_entry = {image, spans, cache.draws};
  cache.kept_pixels += spans->pixels;
  image->sprite_spans = static_cast<uint32_t>(free_entry - cache.entries) + 1;
  return spans;
}

// Records come from chunks released all at once at the end of a game. A
// destroyed sprite's record returns to the free records when the list lets
// go of it, so a game never holds more records than the list can.
constexpr int RECORDS_PER_CHUNK = 256;
struct record_chunk_t {
  record_chunk_t* next;
  int used;
  bk_sprite_t records[RECORDS_PER_CHUNK];
};
record_chunk_t* chunks = nullptr;
size_t num_chunks = 0;
bk_sprite_t** free_records = nullptr;
size_t num_free = 0;
size_t free_capacity = 0;

bk_sprite_t* allocate_record() {
  if (num_free > 0) {
    bk_sprite_t* record = free_records[--num_free];
    *record = bk_sprite_t{};
    return record;
  }
  if (chunks == nullptr || chunks->used == RECORDS_PER_CHUNK) {
    auto* chunk = static_cast<record_chunk_t*>(std::calloc(1, sizeof(record_chunk_t)));
    if (chunk == nullptr) return nullptr;
    chunk->next = chunks;
    chunks = chunk;
    ++num_chunks;
  }
  return &chunks->records[chunks->used++];
}

uint32_t sort_key(const bk_sprite_t* sprite) { return static_cast<uint32_t>(sprite->flags) << 16 | sprite->layer; }

// Positions far outside any background are all equally invisible; clamping
// keeps the translated sum inside 32 bits.
int32_t translated(int32_t position, int32_t offset) {
  int64_t sum = static_cast<int64_t>(position) + offset;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN / 2, INT32_MAX / 2));
}

// The list by key, equal keys in the order they had. It is almost always in
// order already (a layer changed, a sprite was made or destroyed), so an
// insertion sort does it in one pass; one that has to move many sprites
// gives way to a merge sort, which gives the same order.
void sort_sprites() {
  auto before = [](const slot_t& a, const slot_t& b) { return sort_key(a.sprite) < sort_key(b.sprite); };
  const long move_budget = 8L * num_sprites + 64;
  long moves = 0;
  for (int i = 1; i < num_sprites; ++i) {
    if (!before(sprites[i], sprites[i - 1])) continue;
    const slot_t moving = sprites[i];
    int j = i;
    for (; j > 0 && before(moving, sprites[j - 1]); --j) sprites[j] = sprites[j - 1];
    sprites[j] = moving;
    moves += i - j;
    if (moves > move_budget) {
      std::stable_sort(sprites, sprites + num_sprites, before);
      return;
    }
  }
}

// Steps 1 to 3 of a draw: flags, order, end marker.
void prepare() {
  for (int i = 0; i < num_sprites; ++i) {
    bk_sprite_t* sprite = sprites[i].sprite;
    if (sprite->image == nullptr) sprite->flags |= BK_SPRITE_NO_IMAGE;
    else sprite->flags &= static_cast<uint16_t>(~BK_SPRITE_NO_IMAGE);
  }
  sort_sprites();
  sprites[num_sprites] = {&end_marker, nullptr, nullptr};
}

// A record that cannot be remembered as free stays unused until the records
// are released.
void free_record(bk_sprite_t* record) {
  if (num_free == free_capacity) {
    size_t capacity = free_capacity ? free_capacity * 2 : RECORDS_PER_CHUNK;
    auto* grown = static_cast<bk_sprite_t**>(std::realloc(free_records, capacity * sizeof(bk_sprite_t*)));
    if (grown == nullptr) return;
    free_records = grown;
    free_capacity = capacity;
  }
  free_records[num_free++] = record;
}

// A destroyed sprite leaves the list: its record is free when its owner let
// go of it already, else when the owner does.
void leave_list(bk_sprite_t* record) {
  record->flags |= BK_SPRITE_LEFT;
  if (record->flags & BK_SPRITE_RECYCLED) free_record(record);
}

// Forgets the destroyed sprites, which the sort put behind all others.
void drop_destroyed() {
  int i = num_visible;
  while (!(sprites[i].sprite->flags & BK_SPRITE_DESTROYED)) ++i;
  for (int gone = i; gone < num_sprites; ++gone) leave_list(sprites[gone].sprite);
  num_sprites = i;
}

}  // namespace

struct bk_sprite_aside_t {
  slot_t sprites[BK_SPRITE_MAX + 1];
  int num_sprites, num_visible;
  int32_t x0, y0;
  record_chunk_t* chunks;
  size_t num_chunks;
  bk_sprite_t** free_records;
  size_t num_free, free_capacity;
  spans_cache_t cache;
};

bk_sprite_aside_t* bk_sprite_aside_new() {
  auto* module = new (std::nothrow) bk_sprite_aside_t{};
  if (module == nullptr) return nullptr;
  module->sprites[0] = {&end_marker, nullptr, nullptr};
  return module;
}

void bk_sprite_aside_swap(bk_sprite_aside_t* other) {
  std::swap_ranges(std::begin(sprites), std::end(sprites), other->sprites);
  std::swap(num_sprites, other->num_sprites);
  std::swap(num_visible, other->num_visible);
  std::swap(x0, other->x0);
  std::swap(y0, other->y0);
  std::swap(chunks, other->chunks);
  std::swap(num_chunks, other->num_chunks);
  std::swap(free_records, other->free_records);
  std::swap(num_free, other->num_free);
  std::swap(free_capacity, other->free_capacity);
  std::swap(cache, other->cache);
}

void bk_sprite_aside_free(bk_sprite_aside_t* module) {
  if (module == nullptr) return;
  while (module->chunks != nullptr) std::free(std::exchange(module->chunks, module->chunks->next));
  std::free(module->free_records);
  drop_all_spans(module->cache);
  delete module;
}

void bk_sprite_init() {
  num_sprites = 0;
  num_visible = 0;
  x0 = 0;
  y0 = 0;
}

bk_sprite_t* bk_sprite_create() {
  if (num_sprites >= BK_SPRITE_MAX) return nullptr;
  bk_sprite_t* sprite = allocate_record();
  if (sprite == nullptr) return nullptr;
  sprites[num_sprites++] = {sprite, nullptr, nullptr};
  return sprite;
}

void bk_sprite_release_records() {
  bk_sprite_init();
  drop_all_spans(cache);
  std::free(free_records);
  free_records = nullptr;
  num_free = 0;
  free_capacity = 0;
  num_chunks = 0;
  while (chunks != nullptr) {
    record_chunk_t* next = chunks->next;
    std::free(chunks);
    chunks = next;
  }
}

void bk_sprites_translate(int32_t new_x0, int32_t new_y0) {
  x0 = new_x0;
  y0 = new_y0;
}

namespace {

// Draws the sprites from `first` while their flags are `flags` and their
// layers below `layer_limit`, saving what each covers in the save area; the
// index after the last one drawn.
int blit_run(int first, uint16_t flags, uint32_t layer_limit = UINT32_MAX) {
  ++cache.draws;
  saved_from = bk_backgrnd_fb(&saved_from_width, &saved_from_height);
  uint16_t* saved = saved_backgrnd;
  // The pixels this frame's sprites may still cover; the area holds these
  // and more, and only the more goes to what spans pass over uncovered.
  size_t room = BK_SPRITE_SAVE_PIXELS;
  int drawn = first;
  for (; sprites[drawn].sprite->flags == flags && sprites[drawn].sprite->layer < layer_limit; ++drawn) {
    slot_t& slot = sprites[drawn];
    bk_image_t* image = slot.sprite->image;
    int32_t x = translated(slot.sprite->x, x0);
    int32_t y = translated(slot.sprite->y, y0);
    // The image's own count bounds what any placement covers; count exactly
    // only when that bound does not fit.
    if (image->covered > room && bk_image_covered(image, x, y) > room) break;
    slot.saved = saved;
    slot.spans = spans_for(image);
    const size_t spare = static_cast<size_t>(std::end(saved_backgrnd) - saved) - room;
    if (slot.spans != nullptr && slot.spans->pixels - slot.spans->covered <= spare) {
      uint32_t covered = 0;
      saved = bk_image_blit_spans(slot.spans, x, y, saved, covered);
      room -= covered;
    } else {
      slot.spans = nullptr;
      uint16_t* end = bk_image_blit(image, x, y, saved);
      room -= static_cast<size_t>(end - saved);
      saved = end;
    }
  }
  return drawn;
}

// Erases the sprites from `first` to before `end`, last first, when the
// background is still the one they were drawn on.
void unblit_run(int first, int end) {
  int32_t width, height;
  if (bk_backgrnd_fb(&width, &height) != saved_from || width != saved_from_width || height != saved_from_height) return;
  for (int i = end - 1; i >= first; --i) {
    const slot_t& slot = sprites[i];
    if (slot.saved == nullptr) continue;  // drawn without saving
    const int32_t x = translated(slot.sprite->x, x0), y = translated(slot.sprite->y, y0);
    if (slot.spans != nullptr) bk_image_unblit_spans(slot.spans, x, y, slot.saved);
    else bk_image_unblit(slot.sprite->image, x, y, slot.saved);
  }
}

// The hidden sprites the last bk_sprites_blit_hidden drew.
int hidden_first = 0, hidden_end = 0;

}  // namespace

void bk_sprites_blit() {
  prepare();
  num_visible = blit_run(0, 0);
  drop_destroyed();
}

void bk_sprites_blit_hidden(uint16_t layer_limit) {
  prepare();
  // The order puts the hidden sprites with an image after the drawable ones
  // and those without an image.
  int first = 0;
  while (sprites[first].sprite->flags < BK_SPRITE_HIDDEN) ++first;
  hidden_first = first;
  hidden_end = blit_run(first, BK_SPRITE_HIDDEN, layer_limit);
}

void bk_sprites_unblit_hidden() {
  unblit_run(hidden_first, hidden_end);
  hidden_first = hidden_end = 0;
}

void bk_sprites_upkeep() {
  prepare();
  num_visible = 0;  // nothing drawn, nothing to restore
  drop_destroyed();
}

void bk_sprites_unblit() { unblit_run(0, num_visible); }

void bk_sprites_blit_nobg() {
  prepare();
  int drawn = 0;
  for (; sprites[drawn].sprite->flags == 0; ++drawn) {
    const bk_sprite_t* sprite = sprites[drawn].sprite;
    sprites[drawn].saved = nullptr;
    sprites[drawn].spans = nullptr;
    bk_image_blit_nobg(sprite->image, translated(sprite->x, x0), translated(sprite->y, y0));
  }
  num_visible = drawn;
  drop_destroyed();
}

void bk_sprites_forget_destroyed() {
  int kept = 0, kept_visible = 0;
  for (int i = 0; i < num_sprites; ++i) {
    if (sprites[i].sprite->flags & BK_SPRITE_DESTROYED) {
      leave_list(sprites[i].sprite);
      continue;
    }
    if (i < num_visible) ++kept_visible;
    sprites[kept++] = sprites[i];
  }
  num_sprites = kept;
  num_visible = kept_visible;
  sprites[num_sprites] = {&end_marker, nullptr, nullptr};
}

void bk_sprite_recycle(bk_sprite_t* sprite) {
  sprite->flags |= BK_SPRITE_DESTROYED | BK_SPRITE_RECYCLED;
  if (sprite->flags & BK_SPRITE_LEFT) free_record(sprite);
}

void bk_sprite_for_each_record(void (*visit)(bk_sprite_t* sprite, void* context), void* context) {
  for (record_chunk_t* chunk = chunks; chunk != nullptr; chunk = chunk->next)
    for (int i = 0; i < chunk->used; ++i) visit(&chunk->records[i], context);
}

size_t bk_sprite_record_bytes() { return num_chunks * sizeof(record_chunk_t) + free_capacity * sizeof(bk_sprite_t*); }

int bk_sprites_count() { return num_sprites; }
int bk_sprites_visible() { return num_visible; }
