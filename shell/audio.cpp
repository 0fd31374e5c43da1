// The audio output ring: the frame loop appends one mixed tick of sound at a
// time, SDL's audio callback drains it in device-sized blocks and keeps it
// short.
#include <SDL/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/bk_sound.h"
#include "shell/shell.h"
#include "shell/window.h"

static_assert(TICK_SOUND_BYTES == BK_SOUND_VALUES * 2, "one tick is the mixer's block");

// The ring lives for the whole program; its storage is static, so it exists
// from start-up and is never freed.
static uint8_t dac_storage[DAC_BUFFER_BYTES];
uint8_t* DACBuffer = dac_storage;

// posAudio belongs to the push (main thread), posTocado to the callback (SDL's
// audio thread). Only retrasoAudio is shared: the push adds to it after its
// bytes are in the ring, the callback subtracts after its bytes are out.
int32_t posAudio = 0;
int32_t posTocado = 0;
std::atomic<int32_t> retrasoAudio{0};

int32_t retraso_audio() { return retrasoAudio.load(std::memory_order_acquire); }

// The queue's bound: the ring's size without a device, else one device
// buffer and two ticks.
static std::atomic<int32_t> queue_limit{DAC_BUFFER_BYTES};

// The queue's level while a device is open, kept by the callback alone (SDL's
// audio thread): the least that was left over beyond a request in the last
// LEVEL_WINDOW requests. A device slower than the game's 60 ticks a second
// makes that surplus grow, and every byte of it is a byte more that a new
// tick's sound waits behind; so when the least surplus of a window is more
// than SPARE_BYTES by TRIM_BYTES or more, the oldest bytes queued beyond
// SPARE_BYTES are skipped. A surplus that only one request saw (a tick that
// came late, then one more at once) is left alone.
//
// The spare itself is SPARE_BYTES while the device is fed in time. A request
// that finds the queue short soon after a trim (within SPARE_TRIM_REQUESTS:
// the bytes skipped would have filled it) raises it by SPARE_BYTES, up to
// SPARE_BYTES_MOST, so that a machine under load keeps in hand the ticks that
// catch up after a hold-up; SPARE_EASE_REQUESTS requests without a short one
// lower it again by SPARE_BYTES. A queue short for want of ticks (a game
// loading, its sound not heard) has had no trim and changes nothing.
static std::atomic<bool> level_kept{false};
static int32_t least_surplus = INT32_MAX;
static int requests_seen = 0;
static int32_t spare = SPARE_BYTES;
static int requests_fed = 0;  // since the last short request
static int requests_since_trim = SPARE_TRIM_REQUESTS;

void audio_set_device_bytes(int32_t bytes) {
  queue_limit.store(bytes > 0 ? std::min(bytes + 2 * TICK_SOUND_BYTES, DAC_BUFFER_BYTES) : DAC_BUFFER_BYTES);
  // Set while SDL's audio thread is paused (before SDL_PauseAudio(0), after
  // SDL_CloseAudio): the callback does not run meanwhile.
  least_surplus = INT32_MAX;
  requests_seen = 0;
  spare = SPARE_BYTES;
  requests_fed = 0;
  requests_since_trim = SPARE_TRIM_REQUESTS;
  level_kept.store(bytes > 0, std::memory_order_release);
}

int32_t audio_queue_limit() { return queue_limit.load(); }

void audio_reset_for_tests() {
  posAudio = 0;
  posTocado = 0;
  retrasoAudio.store(0);
  audio_set_device_bytes(0);
  std::memset(DACBuffer, 0, DAC_BUFFER_BYTES);
}

void audio_fill_desired(SDL_AudioSpec* format, int frames) {
  std::memset(format, 0, sizeof *format);
  format->freq = 44100;
  format->format = AUDIO_S16LSB;
  format->channels = 2;
  format->samples = static_cast<Uint16>(frames);
  format->callback = SDLSoundCallback;
  format->userdata = nullptr;
}

// A tick that does not fit within the queue's bound beside the bytes still
// queued is dropped whole: posAudio and retrasoAudio stay as they are. So the
// sound never lags more than the bound behind the game (a hiccup of the game
// or the device cannot build up a delay), retrasoAudio never exceeds the
// ring's size (it would grow without end while no device drains it), the
// push never writes over bytes the callback has not played yet (so the two
// threads never touch the same bytes), and posAudio stays exactly
// retrasoAudio bytes ahead of posTocado. Only the callback lowers
// retrasoAudio, so room seen here is still there when the bytes are written.
void vdPushSoundBlock(const int16_t* block) {
  if (retrasoAudio.load(std::memory_order_acquire) > audio_queue_limit() - TICK_SOUND_BYTES) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  if (posAudio < DAC_BUFFER_BYTES - TICK_SOUND_BYTES) {
    std::memcpy(DACBuffer + posAudio, bytes, TICK_SOUND_BYTES);
    posAudio += TICK_SOUND_BYTES;
  } else {
    const int32_t to_end = DAC_BUFFER_BYTES - posAudio;
    std::memcpy(DACBuffer + posAudio, bytes, to_end);
    std::memcpy(DACBuffer, bytes + to_end, TICK_SOUND_BYTES - to_end);
    posAudio = posAudio + TICK_SOUND_BYTES - DAC_BUFFER_BYTES;
  }
  retrasoAudio.fetch_add(TICK_SOUND_BYTES, std::memory_order_release);
}

void vdPushSound() { vdPushSoundBlock(bk_sound_mix()); }

// Skips the oldest `bytes` queued (whole sample frames), as if played.
static void skip_queued(int32_t bytes) {
  posTocado += bytes;
  if (posTocado >= DAC_BUFFER_BYTES) posTocado -= DAC_BUFFER_BYTES;
  retrasoAudio.fetch_sub(bytes, std::memory_order_release);
}

// Plays what is queued, up to the request; an underrun plays what there is
// and then silence, never bytes played before. The bytes are copied before
// retrasoAudio drops, so the push cannot reuse them while they are read.
// Queued bytes are always whole sample frames: ticks are, and so are requests
// and trims.
void SDLSoundCallback(void* /*userdata*/, Uint8* stream, int len) {
  if (len <= 0) return;
  int32_t queued = retrasoAudio.load(std::memory_order_acquire);
  if (level_kept.load(std::memory_order_acquire)) {
    if (queued < len) {
      if (requests_since_trim < SPARE_TRIM_REQUESTS) spare = std::min(spare + SPARE_BYTES, SPARE_BYTES_MOST);
      requests_since_trim = SPARE_TRIM_REQUESTS;
      requests_fed = 0;
    } else if (++requests_fed == SPARE_EASE_REQUESTS) {
      spare = std::max(spare - SPARE_BYTES, SPARE_BYTES);
      requests_fed = 0;
    }
    least_surplus = std::min(least_surplus, queued - len);
    if (++requests_seen == LEVEL_WINDOW) {
      if (least_surplus >= spare + TRIM_BYTES) {
        const int32_t skipped = (least_surplus - spare) & ~3;
        skip_queued(skipped);
        queued -= skipped;
        requests_since_trim = 0;
      }
      least_surplus = INT32_MAX;
      requests_seen = 0;
    }
    if (requests_since_trim < SPARE_TRIM_REQUESTS) ++requests_since_trim;
  }
  const int32_t take = std::min(len, queued) & ~3;
  if (posTocado + take < DAC_BUFFER_BYTES) {
    std::memcpy(stream, DACBuffer + posTocado, take);
    posTocado += take;
  } else {
    const int32_t to_end = DAC_BUFFER_BYTES - posTocado;
    std::memcpy(stream, DACBuffer + posTocado, to_end);
    std::memcpy(stream + to_end, DACBuffer, take - to_end);
    posTocado = posTocado + take - DAC_BUFFER_BYTES;
  }
  std::memset(stream + take, 0, len - take);
  retrasoAudio.fetch_sub(take, std::memory_order_release);
}
