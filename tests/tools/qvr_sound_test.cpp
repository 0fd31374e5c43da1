// Sounds of any WAV format converted for a ROM: each format read, resampled to
// 44100 Hz, mixed down to mono and clipped to 16 bits; the ROM's own format
// passed through unchanged; what cannot be read refused; and qvr's notes.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "formats/pack.h"
#include "formats/wav.h"
#include "formats/wav_convert.h"
#include "tests/support/tar_builder.h"

namespace {

namespace fs = std::filesystem;

// The value of every channel at a frame.
using signal_t = std::function<double(int channel, int64_t frame)>;

// A WAV file written by libsndfile itself in `format`. The signal's full
// scale is ±1, or with `raw` that of the format's integers.
bytes_t make_sound(int format, int rate, int channels, int64_t frames, const signal_t& signal, bool raw = false) {
  fs::path path = fs::temp_directory_path() / ("qvr_sound_" + std::to_string(getpid()) + ".wav");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (!file) return {};
  if (raw) sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
  std::vector<double> frame(static_cast<size_t>(channels));
  for (int64_t i = 0; i < frames; ++i) {
    for (int channel = 0; channel < channels; ++channel) frame[size_t(channel)] = signal(channel, i);
    sf_writef_double(file, frame.data(), 1);
  }
  sf_close(file);
  bytes_t bytes = read_file(path.string());
  fs::remove(path);
  return bytes;
}

signal_t sine(double amplitude, double hertz, int rate) {
  return [=](int, int64_t frame) { return amplitude * std::sin(2 * std::numbers::pi * hertz * double(frame) / rate); };
}

std::vector<int> samples_of(const bytes_t& snd) {
  std::vector<int> samples;
  for (size_t i = 0; i + 1 < snd.size(); i += 2) samples.push_back(int16_t(snd[i] << 8 | snd[i + 1]));
  return samples;
}

// Sign changes between the first and last tenth, clear of the edges where a
// resampler's filter starts and stops.
int zero_crossings(const std::vector<int>& samples) {
  int crossings = 0;
  for (size_t i = samples.size() / 10 + 1; i < samples.size() * 9 / 10; ++i)
    crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  return crossings;
}

int peak(const std::vector<int>& samples) {
  int most = 0;
  for (int sample : samples) most = std::max(most, std::abs(sample));
  return most;
}

TEST(SoundConversion, EveryFormatKeepsItsLengthPitchAndLoudness) {
  struct case_t {
    const char* what;
    int format, rate, channels;
    double amplitude;
    std::string note;
  } cases[] = {
      {"8-bit unsigned", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1, 0.5, "11025 Hz mono 8-bit PCM"},
      {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 0.5, "22050 Hz stereo 16-bit PCM"},
      {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 0.25, "48000 Hz mono 24-bit PCM"},
      {"32-bit float beyond full scale", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 1.5, "44100 Hz mono 32-bit float"},
      {"64-bit float", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 8000, 1, 0.5, "8000 Hz mono 64-bit float"},
      {"extensible 32-bit, 3 channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 32000, 3, 0.5,
       "32000 Hz 3-channel 32-bit PCM"},
  };
  const double hertz = 500, seconds = 0.5;
  for (const case_t& c : cases) {
    int64_t frames = std::llround(c.rate * seconds);
    bytes_t wav = make_sound(c.format, c.rate, c.channels, frames, sine(c.amplitude, hertz, c.rate)), snd;
    std::string note, problem;
    ASSERT_TRUE(wav_convert(wav, snd, note, problem)) << c.what << ": " << problem;
    EXPECT_EQ(note, "converted " + c.note + " to 44100 Hz mono 16-bit") << c.what;
    std::vector<int> samples = samples_of(snd);
    EXPECT_NEAR(double(samples.size()), 44100 * seconds, 3) << c.what;
    // Two crossings a cycle over the middle eight tenths.
    EXPECT_NEAR(zero_crossings(samples), 2 * hertz * seconds * 0.8, 2) << c.what;
    if (c.amplitude > 1) {
      // Clipped, not wrapped around: full scale either way, and often.
      EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767) << c.what;
      EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768) << c.what;
      EXPECT_GT(std::count(samples.begin(), samples.end(), 32767), int(samples.size()) / 10) << c.what;
    } else {
      EXPECT_NEAR(peak(samples), c.amplitude * 32768, c.amplitude * 32768 * 0.02) << c.what;
    }
  }
}

TEST(SoundConversion, ChannelsAreAveraged) {
  signal_t opposite = [](int channel, int64_t frame) {
    double value = 0.8 * std::sin(2 * std::numbers::pi * 300 * double(frame) / 22050);
    return channel == 0 ? value : -value;
  };
  bytes_t snd;
  std::string note, problem;
  bytes_t wav = make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 11025, opposite);
  ASSERT_TRUE(wav_convert(wav, snd, note, problem)) << problem;
  EXPECT_EQ(samples_of(snd).size(), 22050u);
  EXPECT_LE(peak(samples_of(snd)), 1);

  // At 44100 Hz nothing is resampled: each sample is exactly the mean, rounded
  // to the nearest.
  signal_t steps = [](int channel, int64_t frame) { return channel == 2 ? 1000.0 * double(frame) : 0.0; };
  wav = make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3, 8, steps, true);
  ASSERT_TRUE(wav_convert(wav, snd, note, problem)) << problem;
  EXPECT_EQ(samples_of(snd), (std::vector<int>{0, 333, 667, 1000, 1333, 1667, 2000, 2333}));
}

TEST(SoundConversion, TheRomFormatPassesThroughUnchanged) {
  for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}) {
    bytes_t wav = make_sound(format, 44100, 1, 1000, sine(0.9, 1234, 44100)), snd, expected;
    std::string note = "stale", problem;
    ASSERT_TRUE(wav_to_snd(wav, expected, problem)) << problem;
    EXPECT_EQ(expected.size(), 2000u);
    ASSERT_TRUE(wav_convert(wav, snd, note, problem)) << problem;
    EXPECT_EQ(snd, expected);
    EXPECT_EQ(note, "");
  }
  // A sound of no frames is an empty sound.
  bytes_t snd = {1, 2};
  std::string note, problem;
  ASSERT_TRUE(wav_convert(make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 2, 0, sine(1, 1, 1)), snd, note, problem))
      << problem;
  EXPECT_TRUE(snd.empty());
  EXPECT_EQ(note, "converted 22050 Hz stereo 8-bit PCM to 44100 Hz mono 16-bit");
}

TEST(SoundConversion, RefusesWhatItCannotRead) {
  bytes_t stereo = make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 1000, sine(0.5, 440, 22050));
  bytes_t rom_format = make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000, sine(0.5, 440, 44100));
  bytes_t too_slow = make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 100, 1, 100, sine(0.5, 10, 100));
  // A header that claims 16385 channels (which libsndfile takes minutes to open).
  bytes_t crowded = stereo;
  crowded[22] = 0x01, crowded[23] = 0x40;
  struct case_t {
    const char* what;
    bytes_t wav;
    std::string says;
  } cases[] = {
      {"not a sound", bytes_of("not a sound at all, only words"), "not a WAV file"},
      {"nothing", {}, "not a WAV file"},
      {"a header cut short", bytes_t(stereo.begin(), stereo.begin() + 30), "damaged WAV file"},
      {"data cut short", bytes_t(stereo.begin(), stereo.end() - 100), "damaged WAV file: its data chunk claims"},
      {"the ROM's format cut short", bytes_t(rom_format.begin(), rom_format.end() - 100),
       "damaged WAV file: its data chunk claims"},
      {"a rate no resampler reaches", too_slow, "100 Hz cannot be converted"},
      {"thousands of channels", crowded, "it has 16385 channels; a sound has 1 to 8"},
  };
  for (const case_t& c : cases) {
    bytes_t snd;
    std::string note, problem;
    EXPECT_FALSE(wav_convert(c.wav, snd, note, problem)) << c.what;
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
  }
  // 200 000 frames at 200 Hz would be 88 MB of samples at 44100 Hz, more than
  // a ROM holds: refused before anything is decoded.
  bytes_t longer = make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 200, 1, 200000, sine(0.5, 10, 200)), snd;
  std::string note, problem;
  EXPECT_FALSE(wav_convert(longer, snd, note, problem));
  EXPECT_NE(problem.find("88200000 bytes, more than a ROM holds"), std::string::npos) << problem;
}

// The length a sound will have, told by its header alone before the file is
// read: exact for the ROM's format, a sample short of it at most for other
// PCM and floating point, and never more than it for compressed formats.
TEST(SoundConversion, TheHeaderTellsTheConvertedLength) {
  struct case_t {
    const char* what;
    int format, rate, channels;
    int64_t frames;
    size_t most_short;  // bytes
  } cases[] = {
      {"the ROM's format", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1001, 0},
      {"8-bit at 11025 Hz", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1, 1001, 2},
      {"24-bit stereo at 48000 Hz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 4801, 2},
      {"extensible floats at 173 Hz", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 173, 3, 500, 2},
      {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 1, 5000, SIZE_MAX},
      {"mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 2, 800, SIZE_MAX},
  };
  for (const case_t& c : cases) {
    bytes_t wav = make_sound(c.format, c.rate, c.channels, c.frames, sine(0.5, 10, c.rate)), snd;
    wav_layout_t layout;
    std::string note, problem;
    ASSERT_TRUE(wav_read_layout(wav, layout, problem)) << c.what << ": " << problem;
    ASSERT_TRUE(wav_convert(wav, snd, note, problem)) << c.what << ": " << problem;
    EXPECT_LE(wav_snd_bytes(layout), snd.size()) << c.what;
    EXPECT_LE(snd.size() - wav_snd_bytes(layout), c.most_short) << c.what;
  }
}

// Chunks other than fmt and data never reach libsndfile: a list chunk after
// the data that claims 3 GB (more than the file) is no reason to refuse the
// sound, nor to walk those gigabytes.
TEST(SoundConversion, ReadsOnlyTheFormatAndTheData) {
  bytes_t wav = make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 2, 1000, sine(0.5, 441, 22050));
  const bytes_t list = {'L', 'I', 'S', 'T', 0x03, 0xC5, 0xC5, 0xC5, 'a', 'b', 'c', 'd'};
  wav.insert(wav.end(), list.begin(), list.end());
  bytes_t snd;
  std::string note, problem;
  ASSERT_TRUE(wav_convert(wav, snd, note, problem)) << problem;
  EXPECT_NEAR(double(snd.size()), 2000 * 2, 6);
}

// Through qvr itself: the notes pack and snd encode print, one a sound.
class QvrSound : public testing::Test {
 protected:
  fs::path directory = fs::temp_directory_path() / ("qvr_sound_" + std::to_string(getpid()));
  fs::path game = directory / "game";

  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(game / "sounds");
    write_file((game / "main.lua").string(), bytes_of("return function() end\n"));
  }
  void TearDown() override { fs::remove_all(directory); }

  run_t qvr(const std::string& arguments) { return run_command(std::string(QVR_PATH) + " " + arguments); }
  static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
};

TEST_F(QvrSound, PackNotesEachConvertedSound) {
  write_file((game / "sounds" / "jump.wav").string(),
             make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 2, 2205, sine(0.5, 441, 22050)));
  bytes_t beep = make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 100, sine(0.5, 441, 44100));
  write_file((game / "beep.wav").string(), beep);
  fs::path rom = directory / "game.qvr";
  run_t pack = qvr("pack " + quoted(game) + " " + quoted(rom));
  ASSERT_EQ(pack.status, 0) << pack.out;
  EXPECT_EQ(pack.out, "qvr: " + (game / "sounds" / "jump.wav").string() +
                          ": converted 22050 Hz stereo 8-bit PCM to 44100 Hz mono 16-bit\n");
  run_t jump = qvr("cat " + quoted(rom) + " sounds/jump.snd");
  EXPECT_NEAR(double(jump.out.size()), 4410 * 2, 6);
  bytes_t expected;
  std::string problem;
  ASSERT_TRUE(wav_to_snd(beep, expected, problem));
  EXPECT_EQ(bytes_of(qvr("cat " + quoted(rom) + " beep.snd").out), expected);

  fs::path snd = directory / "jump.snd";
  run_t encode = qvr("snd encode " + quoted(game / "sounds" / "jump.wav") + " " + quoted(snd));
  ASSERT_EQ(encode.status, 0) << encode.out;
  EXPECT_EQ(encode.out, "qvr: " + (game / "sounds" / "jump.wav").string() +
                            ": converted 22050 Hz stereo 8-bit PCM to 44100 Hz mono 16-bit\n");
  EXPECT_EQ(bytes_of(jump.out), read_file(snd.string()));
}

TEST_F(QvrSound, OnlyAPackerWithTheReaderConverts) {
  write_file((game / "jump.wav").string(),
             make_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 100, sine(0.5, 441, 22050)));
  // A packer without it refuses the sound, as packing always did.
  std::vector<pack_member_t> members;
  std::vector<std::string> problems, notes;
  EXPECT_FALSE(pack_folder_members(game, pack_options_t{}, members, problems, &notes));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], (game / "jump.wav").string() +
                             ": 16-bit mono at 22050 Hz; a sound must be 16-bit mono PCM at 44100 Hz");
  EXPECT_TRUE(notes.empty());

  problems.clear();
  pack_options_t options;
  options.read_sound = wav_convert;
  ASSERT_TRUE(pack_folder_members(game, options, members, problems, &notes)) << problems[0];
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "jump.snd");
  EXPECT_EQ(members[0].data.size(), 400u);
  EXPECT_EQ(notes, (std::vector<std::string>{(game / "jump.wav").string() +
                                             ": converted 22050 Hz mono 16-bit PCM to 44100 Hz mono 16-bit"}));
}

TEST_F(QvrSound, PackRefusesAnUnreadableSoundNamingIt) {
  bytes_t sound = make_sound(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 480, sine(0.5, 441, 48000));
  write_file((game / "sounds" / "cut.wav").string(), bytes_t(sound.begin(), sound.begin() + 40));
  fs::path rom = directory / "game.qvr";
  run_t pack = qvr("pack " + quoted(game) + " " + quoted(rom));
  EXPECT_EQ(pack.status, 2);
  EXPECT_EQ(pack.out.rfind("qvr: " + (game / "sounds" / "cut.wav").string() + ": damaged WAV file", 0), 0u)
      << pack.out;
  EXPECT_FALSE(fs::exists(rom));
}

}  // namespace
