// The background framebuffer: the one RGB565 picture that everything is drawn onto.
#pragma once

#include <cstdint>

// Makes a new width × height background (pixels not initialised), replacing
// the old one. Returns 0, or -1 with the old background kept.
int bk_backgrnd_create(int32_t width, int32_t height);
void bk_backgrnd_destroy();
// The background as a record, so that a game can be set aside while another
// runs for a while (a quick load the player may still cancel): a new record
// holds no background (null when memory is exhausted); swapping exchanges the
// background with the record's; freeing frees the background it holds.
struct bk_backgrnd_aside_t;
bk_backgrnd_aside_t* bk_backgrnd_aside_new();
void bk_backgrnd_aside_swap(bk_backgrnd_aside_t* other);
void bk_backgrnd_aside_free(bk_backgrnd_aside_t* aside);
// The first pixel; writes the size through whichever pointer is not null.
uint16_t* bk_backgrnd_fb(int32_t* width, int32_t* height);
void bk_backgrnd_clear(uint16_t colour);
// Moves the pixels as one linear run by dy rows and dx pixels (overlap-safe);
// pixels that nothing moves onto keep their values.
void bk_backgrnd_scroll(int32_t dx, int32_t dy);
