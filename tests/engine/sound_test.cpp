// Sound voices and the mixer: decoding, voice allocation, one-shot and looping
// playback across ticks, clamping, stopping, and stop callbacks that play or
// stop sounds themselves.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/bk_sound.h"

namespace {

using values_t = std::vector<int16_t>;

// Stops every voice still playing the sound before freeing it, so a voice can never outlive the
// memory it reads from; any stop callback runs before the free.
struct sound_deleter_t {
  void operator()(bk_sound_t* sound) const {
    bk_sound_stop_sound(sound);
    std::free(sound);
  }
};
using sound_ptr = std::unique_ptr<bk_sound_t, sound_deleter_t>;

// Each sample becomes two bytes, high byte first; the cast to uint16_t makes the shift work on the
// raw bits, so -2 (0xFFFE) gives 0xff then 0xfe.
std::vector<uint8_t> big_endian(const values_t& samples) {
  std::vector<uint8_t> bytes;
  for (int16_t sample : samples) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    bytes.push_back(static_cast<uint8_t>(sample));
  }
  return bytes;
}

sound_ptr make_sound(const values_t& samples, int stereo = 0) {
  std::vector<uint8_t> bytes = big_endian(samples);
  return sound_ptr(bk_sound_create(bytes.data(), bytes.size(), stereo));
}

// Starting at 1 by default keeps every sample non-zero, so a played sample can always be told
// apart from silence.
values_t ramp(int count, int first = 1) {
  values_t samples;
  for (int i = 0; i < count; ++i) samples.push_back(static_cast<int16_t>(first + i));
  return samples;
}

// Copies the whole interleaved buffer of BK_SOUND_VALUES values that one tick produces.
values_t mix() {
  const int16_t* out = bk_sound_mix();
  return values_t(out, out + BK_SOUND_VALUES);
}

// One mono frame per sample: each value on both channels.
values_t both_channels(const values_t& frames) {
  values_t values;
  for (int16_t frame : frames) {
    values.push_back(frame);
    values.push_back(frame);
  }
  // Pads with zeros to a full tick, so a sound shorter than the tick is expected to fall silent
  // for the rest of it.
  values.resize(BK_SOUND_VALUES, 0);
  return values;
}

// Stop callbacks can carry no state, so they report here.
std::vector<bk_sound_t*> stopped;
void record_stop(bk_sound_t* sound) { stopped.push_back(sound); }

// The mixer state is global: init before each test starts with every voice free, and init after it
// leaves no voice pointing at a sound that has since been freed.
class Sound : public testing::Test {
 protected:
  void SetUp() override {
    bk_sound_init();
    stopped.clear();
  }
  void TearDown() override { bk_sound_init(); }
};

TEST(SoundCreate, DecodesSignedBigEndianAndIgnoresAnOddByte) {
  // Eleven bytes give five samples (0x1234, 0xFFFE = -2, 0x8000 = -32768, 0x7FFF = 32767, 0), and
  // the trailing 0xaa is dropped.
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0xff, 0xfe, 0x80, 0x00, 0x7f, 0xff, 0x00, 0x00, 0xaa};
  sound_ptr sound(bk_sound_create(bytes.data(), bytes.size(), 1));
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->count, 5u);
  EXPECT_NE(sound->stereo, 0);
  EXPECT_EQ(values_t(sound->samples, sound->samples + 5), (values_t{0x1234, -2, -32768, 32767, 0}));

  // A single byte decodes to zero samples, yet still yields a sound rather than nullptr.
  sound_ptr empty(bk_sound_create(bytes.data(), 1, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0u);
  EXPECT_EQ(empty->stereo, 0);
}

TEST(SoundCreate, RefusesMoreSamplesThanAVoicePositionCanCount) {
  // Refused before any byte is read, so the pointer is never dereferenced.
  uint8_t byte = 0;
  // 2^32 + 2 bytes would be 2^31 + 1 samples.
  EXPECT_EQ(bk_sound_create(&byte, (size_t{1} << 32) + 2, 0), nullptr);
}

TEST_F(Sound, NothingPlayingMixesSilence) {
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
}

// The test takes a tick to be 735 frames: 1000 samples play as 735, then the remaining 265
// followed by silence, and the callback fires in the second tick only.
TEST_F(Sound, OneShotPlaysAcrossTicksThenEndsOnce) {
  const values_t samples = ramp(1000);
  sound_ptr sound = make_sound(samples);
  EXPECT_EQ(bk_sound_play(sound.get(), 0, record_stop), 0);

  EXPECT_EQ(mix(), both_channels(values_t(samples.begin(), samples.begin() + 735)));
  EXPECT_TRUE(stopped.empty());

  EXPECT_EQ(mix(), both_channels(values_t(samples.begin() + 735, samples.end())));
  EXPECT_EQ(stopped, std::vector<bk_sound_t*>{sound.get()});
  // Playing nullptr probes for the lowest free voice without taking it.
  EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), 0) << "the voice is free again";

  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
  EXPECT_EQ(stopped.size(), 1u);
}

// The sound runs out exactly at the tick's end, so the end is only noticed, and the callback only
// called, at the start of the next mix.
TEST_F(Sound, OneShotOfExactlyOneTickEndsAtTheNextTick) {
  const values_t samples = ramp(BK_SOUND_FRAMES);
  sound_ptr sound = make_sound(samples);
  bk_sound_play(sound.get(), 0, record_stop);
  EXPECT_EQ(mix(), both_channels(samples));
  EXPECT_TRUE(stopped.empty());
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
  EXPECT_EQ(stopped.size(), 1u);
}

// The position carries over between ticks modulo the length: tick 1 starts at 735 % 100 = 35.
TEST_F(Sound, LoopingSoundWrapsWithinAndAcrossTicks) {
  const values_t samples = ramp(100);
  sound_ptr sound = make_sound(samples);
  bk_sound_play(sound.get(), 1, record_stop);
  for (int tick = 0; tick < 3; ++tick) {
    values_t frames;
    for (int frame = 0; frame < BK_SOUND_FRAMES; ++frame) frames.push_back(samples[(tick * 735 + frame) % 100]);
    EXPECT_EQ(mix(), both_channels(frames)) << "tick " << tick;
  }
  EXPECT_TRUE(stopped.empty());
}

// 1200 values are 600 frames, copied as they are; the sound runs out partway through this tick, so
// its callback fires within the same mix.
TEST_F(Sound, StereoSamplesFillLeftAndRightInTurn) {
  // Left counts up, right counts down; 600 frames, then silence.
  values_t samples;
  for (int frame = 0; frame < 600; ++frame) {
    samples.push_back(static_cast<int16_t>(frame));
    samples.push_back(static_cast<int16_t>(-frame));
  }
  sound_ptr sound = make_sound(samples, 1);
  bk_sound_play(sound.get(), 0, record_stop);
  values_t expected = samples;
  expected.resize(BK_SOUND_VALUES, 0);
  EXPECT_EQ(mix(), expected);
  EXPECT_EQ(stopped.size(), 1u);
}

// With three values, frame 0 is (10, 20) and frame 1 is (30, 10), so after each repetition the
// left and right channels trade places.
TEST_F(Sound, LoopingStereoOfOddLengthCarriesOnValueByValue) {
  // An odd sample count swaps the channels on each repetition: samples go to
  // the next value in turn, not frame by frame.
  const values_t samples = {10, 20, 30};
  sound_ptr sound = make_sound(samples, 1);
  bk_sound_play(sound.get(), 1, nullptr);
  values_t expected;
  for (int i = 0; i < BK_SOUND_VALUES; ++i) expected.push_back(samples[i % 3]);
  EXPECT_EQ(mix(), expected);
}

// The empty looping sound holds voice 0 for good and the empty one-shot takes voice 1, ending with
// one callback at the first mix.
TEST_F(Sound, EmptySoundsLoopSilentlyOrEndAtOnce) {
  sound_ptr empty = make_sound({});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(bk_sound_play(empty.get(), 1, record_stop), 0);
  EXPECT_EQ(bk_sound_play(empty.get(), 0, record_stop), 1);
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
  EXPECT_EQ(stopped.size(), 1u);
  EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), 1) << "the looping voice keeps playing";
}

struct clamp_case_t {
  const char* what;
  values_t voice_values;  // one constant sound per voice
  int16_t expected;
};

// Each case gives every voice a constant one-tick sound and expects its sum clamped to int16:
// 30000 + 30000 = 60000 becomes 32767, and eight times -32768 = -262144 becomes -32768.
TEST_F(Sound, VoicesAddUpAndOnlyTheSumIsClamped) {
  const clamp_case_t cases[] = {
      {"two highs", {30000, 30000}, 32767},
      {"two lows", {-30000, -30000}, -32768},
      {"opposites", {32767, -32768}, -1},
      // Clamping after each voice would give 32767 − 30000 here.
      {"over and back", {30000, 30000, -30000}, 30000},
      {"eight lows", {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768}, -32768},
  };
  for (const clamp_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees the previous case's voices so every case starts at voice 0.
    bk_sound_init();
    std::vector<sound_ptr> sounds;
    for (int16_t value : c.voice_values) {
      sounds.push_back(make_sound(values_t(BK_SOUND_FRAMES, value)));
      bk_sound_play(sounds.back().get(), 0, nullptr);
    }
    EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, c.expected));
  }
}

// Voices are handed out from the lowest index; once all are busy, playing and probing both return
// -1.
TEST_F(Sound, EightVoicesAtMostInLowestFreeOrder) {
  sound_ptr sound = make_sound(ramp(10));
  for (int voice = 0; voice < BK_SOUND_VOICES; ++voice) EXPECT_EQ(bk_sound_play(sound.get(), 1, nullptr), voice);
  EXPECT_EQ(bk_sound_play(sound.get(), 1, nullptr), -1);
  EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), -1);

  bk_sound_stop(5);
  bk_sound_stop(2);
  // With 2 and 5 free, the lower one comes first.
  EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), 2);
  EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), 2) << "probing leaves the voice free";
  EXPECT_EQ(bk_sound_play(sound.get(), 0, nullptr), 2);
  EXPECT_EQ(bk_sound_play(sound.get(), 0, nullptr), 5);
  EXPECT_EQ(bk_sound_play(sound.get(), 0, nullptr), -1);
}

TEST_F(Sound, StopCallsTheCallbackOnceAndIgnoresBadVoices) {
  sound_ptr a = make_sound(ramp(5000));
  sound_ptr b = make_sound(ramp(5000, -3000));
  bk_sound_play(a.get(), 1, record_stop);
  bk_sound_play(b.get(), 1, nullptr);
  // Out-of-range indices, and voice 2 which is in range but free, change nothing and call no
  // callback.
  for (int voice : {-1, BK_SOUND_VOICES, INT_MAX, INT_MIN, 2}) bk_sound_stop(voice);
  EXPECT_TRUE(stopped.empty());

  bk_sound_stop(0);
  // Stopping an already stopped voice does not call the callback a second time.
  bk_sound_stop(0);
  EXPECT_EQ(stopped, std::vector<bk_sound_t*>{a.get()});
  bk_sound_stop(1);
  EXPECT_EQ(stopped.size(), 1u) << "no callback to call";
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
}

// The voices end up as 0: c, 1: a (no callback), 2: b, 3: a; voice 1 is stopped first, so stop_all
// reports c, b, a in voice order.
TEST_F(Sound, StopAllEndsEveryVoiceInOrder) {
  sound_ptr a = make_sound(ramp(5000));
  sound_ptr b = make_sound(ramp(5000));
  sound_ptr c = make_sound(ramp(5000));
  bk_sound_play(c.get(), 1, record_stop);
  bk_sound_play(a.get(), 0, nullptr);
  bk_sound_play(b.get(), 0, record_stop);
  bk_sound_play(a.get(), 0, record_stop);
  bk_sound_stop(1);
  bk_sound_stop_all();
  EXPECT_EQ(stopped, (std::vector<bk_sound_t*>{c.get(), b.get(), a.get()}));
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
  EXPECT_EQ(stopped.size(), 3u);
}

// Voices 0 and 2 play a and voice 1 plays b; stopping a ends both of a's voices with a callback
// each and leaves b's 7s playing on voice 1.
TEST_F(Sound, StopSoundEndsOnlyThatSoundsVoices) {
  sound_ptr a = make_sound(values_t(BK_SOUND_FRAMES * 4, 100));
  sound_ptr b = make_sound(values_t(BK_SOUND_FRAMES * 4, 7));
  bk_sound_play(a.get(), 1, record_stop);
  bk_sound_play(b.get(), 1, record_stop);
  bk_sound_play(a.get(), 0, record_stop);
  bk_sound_stop_sound(a.get());
  EXPECT_EQ(stopped, (std::vector<bk_sound_t*>{a.get(), a.get()}));
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 7));
  EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), 0);

  // The owner's way to release a sound; the mixer must not read it afterwards.
  bk_sound_stop_sound(b.get());
  // Only after every voice playing it has stopped can the sound be freed.
  std::free(b.release());
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
}

// A chain: when the first sound ends, its callback starts the second.
bk_sound_t* next_sound = nullptr;
int next_voice = -2;
// Callbacks receive only the ending sound, so the sound to start next and the voice it lands on go
// through globals.
void play_next(bk_sound_t* sound) {
  stopped.push_back(sound);
  next_voice = bk_sound_play(next_sound, 0, record_stop);
}

// The first 100 samples fill tick one; the second sound is not heard until the next tick, where it
// plays its first 735 samples, 1000 to 1734.
TEST_F(Sound, CallbackMayStartASoundThatIsHeardFromTheNextTick) {
  sound_ptr first = make_sound(ramp(100));
  sound_ptr second = make_sound(ramp(1000, 1000));
  next_sound = second.get();
  next_voice = -2;
  EXPECT_EQ(bk_sound_play(first.get(), 0, play_next), 0);

  EXPECT_EQ(mix(), both_channels(ramp(100)));
  EXPECT_EQ(next_voice, 0) << "the ended voice is free for its callback";
  EXPECT_EQ(mix(), both_channels(ramp(735, 1000))) << "the new sound is not wiped and starts at its first sample";
  EXPECT_EQ(stopped, std::vector<bk_sound_t*>{first.get()});
}

// The second play lands on the lowest voice still free, after the one the first play took.
void play_next_twice(bk_sound_t* sound) {
  play_next(sound);
  next_voice = bk_sound_play(next_sound, 0, record_stop);
}

// Voice 0 plays the first sound and voices 1 and 2 play silent fillers, so the callback's sounds
// land on voices 0 and 3; both are heard only from the next tick, which is why it doubles.
TEST_F(Sound, SoundStartedOnALaterVoiceMidTickAlsoWaitsForTheNextTick) {
  sound_ptr filler = make_sound(values_t(BK_SOUND_FRAMES * 4, 0));
  sound_ptr first = make_sound(ramp(100));
  sound_ptr second = make_sound(ramp(1000, 1000));
  next_sound = second.get();
  next_voice = -2;
  bk_sound_play(first.get(), 0, play_next_twice);
  bk_sound_play(filler.get(), 1, nullptr);
  bk_sound_play(filler.get(), 1, nullptr);

  // The callback's second sound lands on voice 3, which the mixer has not reached yet.
  EXPECT_EQ(mix(), both_channels(ramp(100)));
  EXPECT_EQ(next_voice, 3);
  values_t doubled = ramp(735, 1000);
  for (int16_t& value : doubled) value = static_cast<int16_t>(2 * value);
  EXPECT_EQ(mix(), both_channels(doubled));
}

// Replaces the sound of voice 1 from inside a callback.
bk_sound_t* replacement = nullptr;
// The first play takes voice 0, freed just before the callback; stopping voice 1 records
// old_sound's end, and the replacement then takes voice 1.
void replace_voice_1(bk_sound_t* sound) {
  stopped.push_back(sound);
  bk_sound_play(next_sound, 0, record_stop);
  bk_sound_stop(1);
  next_voice = bk_sound_play(replacement, 0, record_stop);
}

TEST_F(Sound, VoiceRestartedMidTickBeforeTheMixerReachesItWaitsForTheNextTick) {
  sound_ptr first = make_sound(ramp(100));
  sound_ptr second = make_sound(values_t(1000, 0));
  sound_ptr old_sound = make_sound(values_t(1000, 7));
  sound_ptr new_sound = make_sound(ramp(1000, 1000));
  next_sound = second.get();
  replacement = new_sound.get();
  next_voice = -2;
  bk_sound_play(first.get(), 0, replace_voice_1);
  bk_sound_play(old_sound.get(), 0, record_stop);

  // Neither old_sound's 7s nor the replacement show up in this tick.
  EXPECT_EQ(mix(), both_channels(ramp(100))) << "voice 1 had not been mixed when it was replaced";
  EXPECT_EQ(next_voice, 1);
  EXPECT_EQ(stopped, (std::vector<bk_sound_t*>{first.get(), old_sound.get()}));
  EXPECT_EQ(mix(), both_channels(ramp(735, 1000)));
}

// Ends voices from inside a callback: its own (already free) and voice 1.
void stop_own_and_next(bk_sound_t* sound) {
  stopped.push_back(sound);
  bk_sound_stop(0);
  bk_sound_stop(1);
}

TEST_F(Sound, CallbackMayStopVoicesIncludingItsOwn) {
  sound_ptr first = make_sound(ramp(100));
  sound_ptr other = make_sound(values_t(BK_SOUND_FRAMES * 4, 50));
  bk_sound_play(first.get(), 0, stop_own_and_next);
  bk_sound_play(other.get(), 1, record_stop);
  // The other sound's 50s never appear, since its voice is stopped before the mixer adds it.
  EXPECT_EQ(mix(), both_channels(ramp(100)));
  EXPECT_EQ(stopped, (std::vector<bk_sound_t*>{first.get(), other.get()}));
  EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), 0);
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
}

// init frees both voices without calling record_stop, so stopped stays empty.
TEST_F(Sound, InitFreesVoicesWithoutCallbacks) {
  sound_ptr sound = make_sound(ramp(5000));
  bk_sound_play(sound.get(), 1, record_stop);
  bk_sound_play(sound.get(), 0, record_stop);
  bk_sound_init();
  EXPECT_TRUE(stopped.empty());
  EXPECT_EQ(mix(), values_t(BK_SOUND_VALUES, 0));
  EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), 0);
}

}  // namespace
