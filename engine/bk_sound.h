// Sound effects and music: eight voices playing raw 16-bit PCM at 44100 Hz,
// mixed one 735-frame tick (1/60 s) at a time into one stereo buffer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BK_SOUND_VOICES = 8;
constexpr int BK_SOUND_FRAMES = 735;                   // stereo frames per tick
constexpr int BK_SOUND_VALUES = 2 * BK_SOUND_FRAMES;   // int16 values per tick, left then right

// One malloc'd block; its owner releases it with free, after bk_sound_stop_sound.
struct bk_sound_t {
  uint32_t count;      // samples (not frames)
  int32_t stereo;      // 0: one sample per frame; else interleaved pairs, left first
  int16_t samples[];   // machine order
};

using bk_sound_stop_t = void (*)(bk_sound_t* sound);

// Frees every voice without calling any stop callback.
void bk_sound_init();
// The voices as a record, so that a game can be set aside while another runs
// for a while (a quick load the player may still cancel): a new record has
// every voice free (null when memory is exhausted); swapping exchanges the
// voices with the record's.
struct bk_sound_aside_t;
bk_sound_aside_t* bk_sound_aside_new();
void bk_sound_aside_swap(bk_sound_aside_t* other);
void bk_sound_aside_free(bk_sound_aside_t* voices);
// Nothing to release; kept so every bk_*_init has its bk_*_done.
void bk_sound_done();

// Reads signed 16-bit big-endian samples: size / 2 of them, a trailing odd byte
// ignored. Null when memory is exhausted or there are more than INT32_MAX samples.
bk_sound_t* bk_sound_create(const void* data, size_t size, int stereo);

// Starts `sound` from its first sample on the lowest free voice, looping until
// stopped when `repeat` is nonzero. `stop`, when not null, is called with the
// sound once the voice ends, whether by itself or by a bk_sound_stop*.
// Returns the voice (0 .. BK_SOUND_VOICES − 1) or -1 when every voice is busy.
// A null sound plays nothing: the result is the voice it would have used, still free.
int bk_sound_play(bk_sound_t* sound, int repeat, bk_sound_stop_t stop);
// Ends the voice (any number outside 0 .. BK_SOUND_VOICES − 1 is ignored).
// The voice is free before its stop callback runs, so the callback may play
// again (and may get this very voice back) or stop other voices.
void bk_sound_stop(int voice);
// bk_sound_stop for voices 0 .. BK_SOUND_VOICES − 1 in order. A sound that a
// callback starts meanwhile keeps playing when it lands on a voice already passed.
void bk_sound_stop_all();
// Ends every voice that plays `sound`, each like bk_sound_stop. The owner must
// call this before freeing a sound that may still be playing: the mixer reads
// a sound for as long as a voice holds it.
void bk_sound_stop_sound(const bk_sound_t* sound);

// How many voices hold a sound now (0 .. BK_SOUND_VOICES).
int bk_sound_voices_playing();

// Mixes the next tick of every voice into BK_SOUND_VALUES values (frames of
// left, right), clamped to int16, and returns them. The buffer is the same on
// every call and overwritten by the next. Voices that run out call their
// callbacks during the mix; a sound a callback starts is first heard in the next tick.
const int16_t* bk_sound_mix();
