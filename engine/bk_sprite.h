// The sprite list: images in layers, drawn onto the background before each
// presented frame and erased again after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/bk_image.h"

constexpr int BK_SPRITE_MAX = 1024;
// The save area: what one frame's sprites may cover in total.
constexpr int BK_SPRITE_SAVE_PIXELS = 393216;

enum : uint16_t {
  BK_SPRITE_NO_IMAGE = 1,   // set by every draw when `image` is null
  BK_SPRITE_HIDDEN = 2,
  BK_SPRITE_DESTROYED = 4,  // leaves the list at the next draw
  BK_SPRITE_RECYCLED = 8,   // destroyed, and its owner will not use the record again
  BK_SPRITE_LEFT = 16,      // destroyed and out of the list
};

struct bk_sprite_t {
  uint16_t layer;  // lower layers are drawn first
  uint16_t flags;  // drawn exactly when 0
  int32_t x;
  int32_t y;
  bk_image_t* image;  // not owned
  uint32_t refs;      // 0 when made; for the owner to count its handles on the record
};

// The module's whole state (the list, its translation and its records) as a
// record, so that a game can be set aside while another runs for a while (a
// quick load the player may still cancel). A new record is the state at the
// program's start (null when memory is exhausted); swapping exchanges the
// module's state with the record's; freeing frees the sprite records it
// holds, so only the record of a game destroyed (or never run) is freed.
struct bk_sprite_aside_t;
bk_sprite_aside_t* bk_sprite_aside_new();
void bk_sprite_aside_swap(bk_sprite_aside_t* other);
void bk_sprite_aside_free(bk_sprite_aside_t* module);

// Empties the list and resets the translation; records are left alone.
void bk_sprite_init();
// A new sprite, every field 0, appended to the list; null when the list holds
// BK_SPRITE_MAX sprites or memory is exhausted. The record stays valid after
// the sprite is destroyed and leaves the list, until bk_sprite_recycle.
bk_sprite_t* bk_sprite_create();
// The owner will not use the record again: the sprite is destroyed, and its
// record serves a later sprite once it has left the list.
void bk_sprite_recycle(bk_sprite_t* sprite);
// Frees every sprite record made so far and empties the list. Only for when
// nothing refers to any record any more (the end of a game).
void bk_sprite_release_records();
// Takes the destroyed sprites out of the list now rather than at the next
// draw, keeping the order of the others. Not between a draw and its erase.
void bk_sprites_forget_destroyed();
// Calls `visit` with every record made since the records were last released,
// recycled ones included.
void bk_sprite_for_each_record(void (*visit)(bk_sprite_t* sprite, void* context), void* context);
void bk_sprites_translate(int32_t x0, int32_t y0);
// Draws every drawable sprite in layer order, saving what each covers (an
// image drawn before is drawn from spans kept for it, whose whole rows are
// saved). A sprite whose pixels would not fit the rest of the save area
// (BK_SPRITE_SAVE_PIXELS covered pixels) is not drawn in this frame, nor is
// any sprite after it.
void bk_sprites_blit();
// What bk_sprites_blit does to the list without drawing: the order, and the
// destroyed sprites forgotten. For ticks whose frame nobody sees.
void bk_sprites_upkeep();
// Erases what the last bk_sprites_blit drew, last sprite first, when the
// background is still the one it drew on.
void bk_sprites_unblit();
void bk_sprites_blit_nobg();
// Draws the hidden sprites that have an image, on layers below `layer_limit`,
// in layer order and saving what they cover as bk_sprites_blit does: the
// images a game keeps out of sight, for a look at them (the faint unlit
// segments of an LCD). Erased with bk_sprites_unblit_hidden before anything
// else is drawn.
void bk_sprites_blit_hidden(uint16_t layer_limit);
void bk_sprites_unblit_hidden();

// What the sprite records take, in bytes.
size_t bk_sprite_record_bytes();

// Sprites in the list, and sprites drawn by the last draw.
int bk_sprites_count();
int bk_sprites_visible();
