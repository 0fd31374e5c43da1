// The audio ring: the push and callback arithmetic at the ring's ends, the
// start-up delay, what carries over between games, and the bound on the
// queued count when nothing drains the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/bk_sound.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

constexpr int REQUEST = 16384;  // 4096 frames × 2 channels × 2 bytes
constexpr uint8_t UNWRITTEN = 0xAA;

// A tick whose every sample is `value`, so the bytes tell which tick they came from.
std::array<int16_t, BK_SOUND_VALUES> tick_of(int16_t value) {
  std::array<int16_t, BK_SOUND_VALUES> block;
  block.fill(value);
  return block;
}

void push_tick(int16_t value) {
  const auto block = tick_of(value);
  vdPushSoundBlock(block.data());
}

// The bytes of ticks first, first + 1, ... back to back.
std::vector<uint8_t> ticks_bytes(int first, int count) {
  std::vector<uint8_t> bytes;
  for (int t = first; t < first + count; ++t) {
    const auto block = tick_of(static_cast<int16_t>(t));
    const auto* p = reinterpret_cast<const uint8_t*>(block.data());
    bytes.insert(bytes.end(), p, p + TICK_SOUND_BYTES);
  }
  return bytes;
}

std::vector<uint8_t> request(int len) {
  std::vector<uint8_t> stream(len, UNWRITTEN);
  SDLSoundCallback(nullptr, stream.data(), len);
  return stream;
}

class AudioRingTest : public testing::Test {
 protected:
  void SetUp() override { audio_reset_for_tests(); }
  void TearDown() override { audio_reset_for_tests(); }
};

TEST_F(AudioRingTest, DesiredFormat) {
  SDL_AudioSpec wanted;
  std::memset(&wanted, 0xFF, sizeof wanted);
  audio_fill_desired(&wanted);
  EXPECT_EQ(wanted.freq, 44100);
  EXPECT_EQ(wanted.format, AUDIO_S16LSB);
  EXPECT_EQ(wanted.channels, 2);
  EXPECT_EQ(wanted.samples, 735);  // one tick's sound
  EXPECT_EQ(wanted.callback, &SDLSoundCallback);
  EXPECT_EQ(wanted.userdata, nullptr);
  audio_fill_desired(&wanted, 4096);
  EXPECT_EQ(wanted.samples, 4096);
}

// An underrun plays what is queued and then silence; the next request, with
// nothing queued, is all silence: nothing is played twice.
TEST_F(AudioRingTest, AnUnderrunPlaysWhatIsQueuedThenSilence) {
  for (int t = 0; t < 5; ++t) push_tick(static_cast<int16_t>(t + 1));
  EXPECT_EQ(retraso_audio(), 14700);
  const std::vector<uint8_t> played = request(REQUEST);
  const std::vector<uint8_t> pushed = ticks_bytes(1, 5);
  EXPECT_TRUE(std::equal(pushed.begin(), pushed.end(), played.begin()));
  EXPECT_TRUE(std::all_of(played.begin() + 14700, played.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(retraso_audio(), 0);
  EXPECT_EQ(posTocado, 14700);
  const std::vector<uint8_t> after = request(REQUEST);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(posTocado, 14700);

  // What comes next follows on where the underrun left off.
  push_tick(9);
  const std::vector<uint8_t> next = request(TICK_SOUND_BYTES);
  const std::vector<uint8_t> ninth = ticks_bytes(9, 1);
  EXPECT_EQ(next, ninth);
}

TEST_F(AudioRingTest, ARequestOfExactlyTheQueuedBytesPlaysThemAll) {
  for (int t = 0; t < 6; ++t) push_tick(static_cast<int16_t>(t));
  const std::vector<uint8_t> played = request(17640);
  EXPECT_EQ(played, ticks_bytes(0, 6));
  EXPECT_EQ(retraso_audio(), 0);
  EXPECT_EQ(posTocado, 17640);
  EXPECT_EQ(posAudio, 17640);
}

// With a device open, the queue holds at most one device buffer and two
// ticks; ticks beyond are dropped whole, so the ring holds whole ticks only,
// in order, and the sound stays close behind the game.
TEST_F(AudioRingTest, WithADeviceTheQueueKeepsOneBufferAndTwoTicks) {
  audio_set_device_bytes(4096);
  EXPECT_EQ(audio_queue_limit(), 4096 + 2 * TICK_SOUND_BYTES);
  for (int t = 0; t < 10; ++t) push_tick(static_cast<int16_t>(t));
  EXPECT_EQ(retraso_audio(), 3 * TICK_SOUND_BYTES);  // ticks 0, 1 and 2; 3 to 9 dropped
  const std::vector<uint8_t> first = ticks_bytes(0, 3);
  EXPECT_EQ(request(4096), std::vector<uint8_t>(first.begin(), first.begin() + 4096));
  push_tick(10);
  push_tick(11);  // dropped: 4724 + 2 × 2940 would pass the bound
  EXPECT_EQ(retraso_audio(), 3 * TICK_SOUND_BYTES - 4096 + TICK_SOUND_BYTES);
  std::vector<uint8_t> rest = request(retraso_audio());
  std::vector<uint8_t> expected(first.begin() + 4096, first.end());
  const std::vector<uint8_t> later = ticks_bytes(10, 1);
  expected.insert(expected.end(), later.begin(), later.end());
  EXPECT_EQ(rest, expected);
  // A closed device gives the ring's own bound back.
  audio_set_device_bytes(0);
  EXPECT_EQ(audio_queue_limit(), DAC_BUFFER_BYTES);
}

// From a playsound call to its first sample leaving the callback, with the
// game's ticks and the device's requests on one fake clock, as SDL's audio
// thread would ask for them. A one-tick sound is started at ticks of every
// phase against the device's period, with a device as fast as the game and
// one 3 % slower (its queue grows, and is trimmed).
TEST_F(AudioRingTest, ASoundLeavesTheCallbackWithin25ms) {
  bk_sound_init();
  std::vector<int16_t> raw(BK_SOUND_VALUES, 8000);
  bk_sound_t* sound = bk_sound_create(raw.data(), raw.size() * 2, 1);
  ASSERT_NE(sound, nullptr);
  for (double slower : {1.0, 1.03}) {
    SCOPED_TRACE(slower);
    audio_reset_for_tests();
    const int frames = AUDIO_FRAMES_DEFAULT;
    audio_set_device_bytes(frames * 4);
    const double tick_s = 1.0 / 60, request_s = frames / 44100.0 * slower;
    std::vector<uint8_t> stream(static_cast<size_t>(frames) * 4);
    double started = -1;  // when the last sound's playsound ran
    std::vector<double> delays;
    bool sounding = false;
    int tick = 0, requests = 0;
    while (tick < 60 * 30) {
      const double tick_at = tick * tick_s, request_at = requests * request_s;
      if (tick_at <= request_at) {
        // A tick: every 7th starts the sound (7 ticks against the device's
        // period visit every phase), then its sound goes into the ring.
        if (tick % 7 == 3) {
          bk_sound_play(sound, 0, nullptr);
          started = tick_at;
        }
        vdPushSound();
        ++tick;
      } else {
        SDLSoundCallback(nullptr, stream.data(), static_cast<int>(stream.size()));
        const auto* samples = reinterpret_cast<const int16_t*>(stream.data());
        // A trim may cut a whole sound of one tick: each sound heard is
        // timed from the last playsound.
        for (size_t i = 0; i < stream.size() / 2; ++i) {
          const bool loud = samples[i] != 0;
          if (loud && !sounding) delays.push_back(request_at - started);
          sounding = loud;
        }
        ++requests;
      }
    }
    ASSERT_GT(delays.size(), 200u);
    std::sort(delays.begin(), delays.end());
    EXPECT_LE(delays.back() * 1000, 25.0);
  }
  bk_sound_stop_all();
  std::free(sound);
  bk_sound_init();
}

// A device slower than the game: its queue is trimmed, never below a
// request, so the device is never starved, and what it plays keeps its order
// and is never played twice.
TEST_F(AudioRingTest, ADeviceSlowerThanTheGameIsNeverStarved) {
  const int len = AUDIO_FRAMES_DEFAULT * 4;
  audio_set_device_bytes(len);
  const double tick_s = 1.0 / 60, request_s = AUDIO_FRAMES_DEFAULT / 44100.0 * 1.05;
  int tick = 1, requests = 0;
  int16_t last = 0;
  bool in_order = true, starved = false;
  while (tick < 60 * 60) {
    if (tick * tick_s <= requests * request_s) {
      push_tick(static_cast<int16_t>(tick++));
      continue;
    }
    const std::vector<uint8_t> played = request(len);
    const auto* samples = reinterpret_cast<const int16_t*>(played.data());
    for (int i = 0; i < len / 2; ++i) {
      if (samples[i] == 0) starved = starved || requests > 0;
      else if (samples[i] < last) in_order = false;
      else last = samples[i];
    }
    ++requests;
  }
  EXPECT_TRUE(in_order);
  EXPECT_FALSE(starved);
  EXPECT_GT(last, 60 * 60 - 5);  // the sound kept up with the game
}

// The queue is trimmed when every request of a window found a surplus: a
// surplus that one request did not see (a tick that came late) is kept.
struct trim_case_t {
  const char* what;
  std::array<int, LEVEL_WINDOW> ticks_before;  // ticks pushed before each request of one window
  int32_t skipped;                             // bytes skipped at the window's last request
};

TEST_F(AudioRingTest, TheQueueIsTrimmedOnlyWhenAWholeWindowHadMore) {
  const int len = TICK_SOUND_BYTES;
  const trim_case_t cases[] = {
      {"two ticks ahead throughout", {3, 1, 1, 1, 1, 1}, 2 * TICK_SOUND_BYTES - SPARE_BYTES},
      {"one tick ahead throughout", {2, 1, 1, 1, 1, 1}, TICK_SOUND_BYTES - SPARE_BYTES},
      {"one late tick", {2, 1, 1, 0, 2, 1}, 0},
      {"less than a trim ahead", {1, 1, 1, 1, 1, 1}, 0},
  };
  for (const trim_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    audio_reset_for_tests();
    audio_set_device_bytes(len);
    int16_t next = 1;
    for (int r = 0; r < LEVEL_WINDOW; ++r) {
      for (int t = 0; t < c.ticks_before[r]; ++t) push_tick(next++);
      const int32_t played_from = posTocado;
      request(len);
      const int32_t moved = posTocado - played_from;
      EXPECT_EQ(moved, r == LEVEL_WINDOW - 1 ? len + c.skipped : len) << r;
    }
  }
}

// A queue found short soon after a trim (a machine under load held the game
// up) keeps more to spare at the next trim; a queue short for want of ticks
// alone does not.
TEST_F(AudioRingTest, AShortQueueSoonAfterATrimKeepsMoreToSpare) {
  const int len = TICK_SOUND_BYTES;
  int16_t next = 1;
  auto window_skipped = [&] {
    int32_t skipped = 0;
    for (int r = 0; r < LEVEL_WINDOW; ++r) {
      for (int t = 0; t < (r == 0 ? 3 : 1); ++t) push_tick(next++);
      const int32_t played_from = posTocado;
      request(len);
      skipped = (posTocado - played_from + DAC_BUFFER_BYTES) % DAC_BUFFER_BYTES - len;
    }
    return skipped;
  };
  audio_reset_for_tests();
  audio_set_device_bytes(len);
  for (int r = 0; r < 3 * SPARE_TRIM_REQUESTS; ++r) request(len);  // no ticks yet: nothing changes
  EXPECT_EQ(window_skipped(), 2 * TICK_SOUND_BYTES - SPARE_BYTES);
  request(len);  // the half tick left, then silence
  for (int r = 1; r < LEVEL_WINDOW; ++r) {  // the rest of that window fed just in time
    push_tick(next++);
    request(len);
  }
  EXPECT_EQ(window_skipped(), 2 * TICK_SOUND_BYTES - 2 * SPARE_BYTES);
}

struct push_case_t {
  int32_t pos_audio;
  int32_t at_end;  // bytes placed before the ring's end
  int32_t next_pos_audio;
};

TEST_F(AudioRingTest, PushWrapsAtTheRingsEnd) {
  const push_case_t cases[] = {
      {0, 2940, 2940},
      {521347, 2940, 524287},
      {521348, 2940, 0},
      {522000, 2288, 652},
      {524287, 1, 2939},
  };
  const std::vector<uint8_t> tick = ticks_bytes(0x1234, 1);
  for (const push_case_t& c : cases) {
    SCOPED_TRACE(c.pos_audio);
    audio_reset_for_tests();
    std::memset(DACBuffer, UNWRITTEN, DAC_BUFFER_BYTES);
    posAudio = c.pos_audio;
    push_tick(0x1234);
    EXPECT_EQ(posAudio, c.next_pos_audio);
    EXPECT_EQ(retraso_audio(), TICK_SOUND_BYTES);
    EXPECT_EQ(std::memcmp(DACBuffer + c.pos_audio, tick.data(), c.at_end), 0);
    const int32_t at_start = TICK_SOUND_BYTES - c.at_end;
    EXPECT_EQ(std::memcmp(DACBuffer, tick.data() + c.at_end, at_start), 0);
    // Nothing else in the ring was written.
    int written = 0;
    for (int32_t i = 0; i < DAC_BUFFER_BYTES; ++i) written += DACBuffer[i] != UNWRITTEN;
    EXPECT_EQ(written, TICK_SOUND_BYTES);
  }
}

struct callback_case_t {
  int32_t pos_tocado;
  int len;
  int32_t from_end;
  int32_t next_pos_tocado;
};

TEST_F(AudioRingTest, CallbackWrapsAtTheRingsEnd) {
  const callback_case_t cases[] = {
      {0, REQUEST, REQUEST, REQUEST},
      {507903, REQUEST, REQUEST, 524287},
      {507904, REQUEST, REQUEST, 0},
      {520000, REQUEST, 4288, 12096},
      {524287, REQUEST, 1, 16383},
  };
  for (const callback_case_t& c : cases) {
    SCOPED_TRACE(c.pos_tocado);
    audio_reset_for_tests();
    for (int32_t i = 0; i < DAC_BUFFER_BYTES; ++i) DACBuffer[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    posTocado = c.pos_tocado;
    retrasoAudio.store(20000);
    const std::vector<uint8_t> played = request(c.len);
    EXPECT_EQ(posTocado, c.next_pos_tocado);
    EXPECT_EQ(retraso_audio(), 20000 - c.len);
    EXPECT_EQ(std::memcmp(played.data(), DACBuffer + c.pos_tocado, c.from_end), 0);
    EXPECT_EQ(std::memcmp(played.data() + c.from_end, DACBuffer, c.len - c.from_end), 0);
  }
}

// The counters outlive a game: bytes a game left queued are the first the
// next game's device plays.
TEST_F(AudioRingTest, BytesLeftByOneGameArePlayedFirstByTheNext) {
  for (int t = 0; t < 7; ++t) push_tick(static_cast<int16_t>(t));
  request(20580 - 3000);
  ASSERT_EQ(retraso_audio(), 3000);
  const std::vector<uint8_t> first_game = ticks_bytes(0, 7);

  for (int t = 100; t < 106; ++t) push_tick(static_cast<int16_t>(t));
  const std::vector<uint8_t> played = request(REQUEST);
  EXPECT_EQ(std::memcmp(played.data(), first_game.data() + 17580, 3000), 0);
  const std::vector<uint8_t> second_game = ticks_bytes(100, 6);
  EXPECT_EQ(std::memcmp(played.data() + 3000, second_game.data(), REQUEST - 3000), 0);
}

// With nothing draining it the ring fills and then refuses further ticks
// whole: the count stays within the ring, and what was queued is played
// intact, oldest first, once a device drains it.
TEST_F(AudioRingTest, QueuedCountNeverOverflowsWithoutADevice) {
  constexpr int FITTING = DAC_BUFFER_BYTES / TICK_SOUND_BYTES;  // 178
  for (int t = 0; t < 200; ++t) push_tick(static_cast<int16_t>(t));
  const auto later = tick_of(-1);
  for (int t = 200; t < 1'000'000; ++t) vdPushSoundBlock(later.data());
  EXPECT_EQ(retraso_audio(), FITTING * TICK_SOUND_BYTES);
  EXPECT_EQ(posAudio, FITTING * TICK_SOUND_BYTES);

  const std::vector<uint8_t> expected = ticks_bytes(0, FITTING);
  std::vector<uint8_t> played;
  while (retraso_audio() > REQUEST) {
    const std::vector<uint8_t> block = request(REQUEST);
    played.insert(played.end(), block.begin(), block.end());
  }
  ASSERT_EQ(played.size(), static_cast<size_t>(FITTING * TICK_SOUND_BYTES / REQUEST * REQUEST));
  EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));

  // Drained, the ring takes ticks again, right behind the old ones.
  const int32_t queued = retraso_audio();
  push_tick(-5);
  EXPECT_EQ(retraso_audio(), queued + TICK_SOUND_BYTES);
}

TEST_F(AudioRingTest, PushSoundAppendsTheMixersTick) {
  bk_sound_init();
  std::vector<uint8_t> raw(4000);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 13);
  bk_sound_t* sound = bk_sound_create(raw.data(), raw.size(), 1);
  ASSERT_NE(sound, nullptr);
  ASSERT_GE(bk_sound_play(sound, 0, nullptr), 0);
  const int16_t* mixed = bk_sound_mix();  // the mixer's buffer: the same on every call
  vdPushSound();
  EXPECT_EQ(retraso_audio(), TICK_SOUND_BYTES);
  EXPECT_EQ(posAudio, TICK_SOUND_BYTES);
  EXPECT_EQ(std::memcmp(DACBuffer, mixed, TICK_SOUND_BYTES), 0);
  int silent = 0;
  for (int i = 0; i < BK_SOUND_VALUES; ++i) silent += mixed[i] == 0;
  EXPECT_LT(silent, BK_SOUND_VALUES);
  bk_sound_stop_sound(sound);
  std::free(sound);
  bk_sound_init();
}

// The push on one thread and the callback on another: every tick that is
// played arrives whole and in order, and nothing is played twice.
TEST_F(AudioRingTest, ProducerAndCallbackOnTwoThreads) {
  constexpr int TICKS = 20'000;
  std::atomic<bool> done{false};
  std::vector<int16_t> heard;
  std::thread device([&] {
    std::vector<uint8_t> stream(REQUEST);
    for (;;) {
      const bool finished = done.load();
      if (retraso_audio() > REQUEST) {
        SDLSoundCallback(nullptr, stream.data(), REQUEST);
        const auto* samples = reinterpret_cast<const int16_t*>(stream.data());
        heard.insert(heard.end(), samples, samples + REQUEST / 2);
      } else if (finished) {
        return;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int t = 1; t <= TICKS; ++t) push_tick(static_cast<int16_t>(t));
  done.store(true);
  device.join();

  // Runs of equal samples: each tick's BK_SOUND_VALUES samples, in rising order.
  int16_t previous = 0;
  size_t run = 0;
  bool in_order = true, whole = true;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == previous) {
      ++run;
      continue;
    }
    if (heard[i] < previous) in_order = false;
    if (previous != 0 && run != static_cast<size_t>(BK_SOUND_VALUES)) whole = false;
    previous = heard[i];
    run = 1;
  }
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(whole);
  EXPECT_GT(heard.size(), 0u);
}

}  // namespace
