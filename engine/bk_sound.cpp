// The eight sound voices and their mixer.
#include "engine/bk_sound.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <new>
#include <limits>

namespace {

struct voice_t {
  bk_sound_t* sound;       // null: the voice is free
  bk_sound_stop_t stop;
  int32_t position;        // next sample
  int32_t repeat;
  // Bumped by every play, so the mixer can tell a voice it saw at the start of
  // a tick from one that a stop callback restarted during it.
  uint32_t generation;
};

voice_t voices[BK_SOUND_VOICES];
int16_t output[BK_SOUND_VALUES];

// Frees the voice first and calls the callback afterwards: the callback then
// sees a consistent table, may reuse this voice for a new sound without the
// new sound being wiped, and cannot re-enter its own voice's end.
void end_voice(voice_t& voice) {
  bk_sound_t* sound = voice.sound;
  bk_sound_stop_t stop = voice.stop;
  voice.sound = nullptr;
  voice.stop = nullptr;
  voice.position = 0;
  voice.repeat = 0;
  if (sound != nullptr && stop != nullptr) stop(sound);
}

// Adds the voice's share of this tick to its accumulator: a mono sound's
// samples to `mono`, one value per frame (both channels hear it, so it is
// added once and doubled at the end), a stereo sound's to `stereo`. Returns
// false when its sound ran out (the rest of its share stays silent).
bool mix_voice(voice_t& voice, int32_t* mono, int32_t* stereo) {
  const bk_sound_t* sound = voice.sound;
  int32_t* mix = sound->stereo != 0 ? stereo : mono;
  uint32_t needed = sound->stereo != 0 ? BK_SOUND_VALUES : BK_SOUND_FRAMES;
  uint32_t position = static_cast<uint32_t>(voice.position);
  for (;;) {
    const uint32_t take = std::min(sound->count - position, needed);
    const int16_t* in = sound->samples + position;
    for (uint32_t i = 0; i < take; ++i) mix[i] += in[i];
    mix += take;
    position += take;
    needed -= take;
    if (needed == 0) break;
    if (!voice.repeat) return false;
    // An empty looping sound adds nothing and keeps its voice.
    if (sound->count == 0) break;
    position = 0;
  }
  voice.position = static_cast<int32_t>(position);
  return true;
}

int16_t clamped(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

}  // namespace

void bk_sound_init() {
  // Generations carry on, so a mix running around this call still tells old voices from new.
  for (voice_t& voice : voices) {
    voice.sound = nullptr;
    voice.stop = nullptr;
    voice.position = 0;
    voice.repeat = 0;
  }
}

void bk_sound_done() {}

struct bk_sound_aside_t {
  voice_t voices[BK_SOUND_VOICES];
};

bk_sound_aside_t* bk_sound_aside_new() { return new (std::nothrow) bk_sound_aside_t{}; }

void bk_sound_aside_swap(bk_sound_aside_t* other) {
  std::swap_ranges(std::begin(voices), std::end(voices), other->voices);
}

void bk_sound_aside_free(bk_sound_aside_t* aside) { delete aside; }

bk_sound_t* bk_sound_create(const void* data, size_t size, int stereo) {
  size_t count = size / 2;
  // Positions are int32_t, so every sample index must fit one.
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  auto* sound = static_cast<bk_sound_t*>(std::malloc(sizeof(bk_sound_t) + count * sizeof(int16_t)));
  if (sound == nullptr) return nullptr;
  sound->count = static_cast<uint32_t>(count);
  sound->stereo = stereo != 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < count; ++i) {
    sound->samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
  }
  return sound;
}

int bk_sound_voices_playing() {
  int playing = 0;
  for (const voice_t& voice : voices) playing += voice.sound != nullptr;
  return playing;
}

int bk_sound_play(bk_sound_t* sound, int repeat, bk_sound_stop_t stop) {
  for (int index = 0; index < BK_SOUND_VOICES; ++index) {
    voice_t& voice = voices[index];
    if (voice.sound != nullptr) continue;
    if (sound != nullptr) {
      voice.sound = sound;
      voice.stop = stop;
      voice.position = 0;
      voice.repeat = repeat != 0;
      ++voice.generation;
    }
    return index;
  }
  return -1;
}

void bk_sound_stop(int voice) {
  if (voice < 0 || voice >= BK_SOUND_VOICES) return;
  end_voice(voices[voice]);
}

void bk_sound_stop_all() {
  for (voice_t& voice : voices) end_voice(voice);
}

void bk_sound_stop_sound(const bk_sound_t* sound) {
  if (sound == nullptr) return;
  for (voice_t& voice : voices) {
    if (voice.sound == sound) end_voice(voice);
  }
}

const int16_t* bk_sound_mix() {
  // Most ticks of most games are silent.
  bool any = false;
  for (const voice_t& voice : voices) any = any || voice.sound != nullptr;
  if (!any) {
    std::memset(output, 0, sizeof output);
    return output;
  }
  // Summed apart: most ticks play mono sounds only, and then the stereo
  // accumulator stays untouched.
  int32_t mono[BK_SOUND_FRAMES] = {};
  int32_t stereo[BK_SOUND_VALUES];
  bool any_stereo = false;
  // Only the voices playing when the tick starts are mixed: one that a stop
  // callback starts mid-tick is heard from its first sample in the next tick,
  // whichever voice it lands on.
  uint32_t generation[BK_SOUND_VOICES];
  for (int index = 0; index < BK_SOUND_VOICES; ++index) generation[index] = voices[index].generation;
  for (int index = 0; index < BK_SOUND_VOICES; ++index) {
    voice_t& voice = voices[index];
    if (voice.sound == nullptr || voice.generation != generation[index]) continue;
    if (voice.sound->stereo != 0 && !any_stereo) {
      std::memset(stereo, 0, sizeof stereo);
      any_stereo = true;
    }
    if (!mix_voice(voice, mono, stereo)) end_voice(voice);
  }
  if (any_stereo) {
    for (int i = 0; i < BK_SOUND_FRAMES; ++i) {
      output[2 * i] = clamped(mono[i] + stereo[2 * i]);
      output[2 * i + 1] = clamped(mono[i] + stereo[2 * i + 1]);
    }
  } else {
    for (int i = 0; i < BK_SOUND_FRAMES; ++i) output[2 * i] = output[2 * i + 1] = clamped(mono[i]);
  }
  return output;
}
