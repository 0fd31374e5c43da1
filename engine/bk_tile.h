// Tiles: opaque rectangles of RGB565 pixels drawn onto the background with full
// clipping, optionally saving what they cover so it can be put back.
#pragma once

#include <cstddef>
#include <cstdint>

// One malloc'd block; whoever created it releases it with free.
struct bk_tileset_t {
  int32_t width;
  int32_t height;
  int32_t size;       // pixels per tile, width × height
  int32_t num_tiles;
  uint16_t data[];    // every 16-bit word after the header, machine order; tile i at data + i * size
};

// Reads a tileset: big-endian u16 width, u16 height, u16 tile count, then the
// tiles one after another, each width × height RGB565 words in rows. All
// (size − 6) / 2 words after the header are kept, extra ones included.
// Returns null when the bytes are shorter than the header or than the tiles it
// announces, when width × height exceeds INT32_MAX, or when memory is exhausted.
bk_tileset_t* bk_tileset_create(const void* data, size_t size);

// Draws a width × height block (source rows `width` pixels apart) with its top
// left corner at background column x, row y, clipped to the background. First
// stores the covered background pixels, row by row, at `saved` (room for
// width × height is always enough). Returns the position after the last stored
// pixel: `saved` itself when nothing was drawn.
uint16_t* bk_tile_blit(int width, int height, const uint16_t* pixels, int x, int y, uint16_t* saved);
// Puts back what bk_tile_blit stored for the same size and position.
void bk_tile_unblit(int width, int height, int x, int y, const uint16_t* saved);
// Draws like bk_tile_blit without saving anything.
void bk_tile_blit_nobg(int width, int height, const uint16_t* pixels, int x, int y);

// The same with the tileset's tile size and tile `index`; an index outside
// 0 .. num_tiles − 1 draws nothing (and bk_tileset_blit returns `saved`).
uint16_t* bk_tileset_blit(const bk_tileset_t* tileset, int index, int x, int y, uint16_t* saved);
void bk_tileset_unblit(const bk_tileset_t* tileset, int x, int y, const uint16_t* saved);
void bk_tileset_blit_nobg(const bk_tileset_t* tileset, int index, int x, int y);
