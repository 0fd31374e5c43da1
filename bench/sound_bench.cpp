// Cost of mixing one tick with every voice busy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/bk_sound.h"

namespace {

// One looping mono voice, as a game plays its sounds (the host makes every
// sound mono and plays one at a time).
void BM_MixOneVoice(benchmark::State& state) {
  bk_sound_init();
  std::vector<uint8_t> bytes(2 * 3001);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
  bk_sound_t* sound = bk_sound_create(bytes.data(), bytes.size(), 0);
  bk_sound_play(sound, 1, nullptr);
  for (auto _ : state) {
    const int16_t* out = bk_sound_mix();
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  bk_sound_init();
  std::free(sound);
}
BENCHMARK(BM_MixOneVoice);

// The reference: copying a tick's output once.
void BM_CopyTickOutput(benchmark::State& state) {
  std::vector<int16_t> from(BK_SOUND_VALUES, 7), to(BK_SOUND_VALUES);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), BK_SOUND_VALUES * sizeof(int16_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyTickOutput);

// Eight looping mono voices of different lengths, so each wraps at its own
// place within the tick.
void BM_MixEightLoopingVoices(benchmark::State& state) {
  bk_sound_init();
  std::vector<bk_sound_t*> sounds;
  for (int voice = 0; voice < BK_SOUND_VOICES; ++voice) {
    std::vector<uint8_t> bytes(2 * static_cast<size_t>(2000 + 613 * voice));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + voice);
    sounds.push_back(bk_sound_create(bytes.data(), bytes.size(), 0));
    bk_sound_play(sounds.back(), 1, nullptr);
  }
  for (auto _ : state) {
    const int16_t* out = bk_sound_mix();
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * BK_SOUND_FRAMES);
  bk_sound_init();
  for (bk_sound_t* sound : sounds) std::free(sound);
}
BENCHMARK(BM_MixEightLoopingVoices);

}  // namespace
