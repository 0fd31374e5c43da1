// WAV files of any format to ROM sounds: libsndfile decodes the file from
// memory, the channels are averaged, libsamplerate changes the rate and the
// result is rounded and clipped to 16 bits.
#include "formats/wav_convert.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <limits>
#include <cmath>
#include <memory>

#include "formats/wav.h"
#include "rom/qvrom.h"

namespace {

// libsndfile takes minutes to open a file that claims thousands of
// channels: more than a surround sound's are refused before it looks.
constexpr uint32_t WAV_MAX_CHANNELS = 8;

// libsndfile's virtual file: pieces of memory read as one file, so that the
// file it reads is made of the original's fmt and data chunks without a copy.
struct memory_file_t {
  std::vector<std::span<const uint8_t>> pieces;
  sf_count_t at = 0;
};

memory_file_t& file_of(void* user) { return *static_cast<memory_file_t*>(user); }

sf_count_t memory_length(void* user) {
  sf_count_t length = 0;
  for (std::span<const uint8_t> piece : file_of(user).pieces) length += static_cast<sf_count_t>(piece.size());
  return length;
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  memory_file_t& file = file_of(user);
  sf_count_t size = memory_length(user);
  sf_count_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? size : 0;
  // As with a file on disk, a place past the end can be sought (reads find
  // nothing there) and is what tell gives: libsndfile ends its walk of the
  // chunks by comparing it with the length, and with the place held at the
  // end a chunk claiming to run past it made that walk go on for ever.
  if (offset < -base) return -1;
  if (offset > std::numeric_limits<sf_count_t>::max() - base) return -1;
  file.at = base + offset;
  return file.at;
}

sf_count_t memory_read(void* buffer, sf_count_t count, void* user) {
  memory_file_t& file = file_of(user);
  auto* out = static_cast<uint8_t*>(buffer);
  sf_count_t taken = 0, piece_start = 0;
  for (std::span<const uint8_t> piece : file.pieces) {
    const sf_count_t piece_end = piece_start + static_cast<sf_count_t>(piece.size());
    if (taken < count && file.at < piece_end && file.at >= piece_start) {
      const sf_count_t here = std::min(count - taken, piece_end - file.at);
      std::copy_n(piece.data() + (file.at - piece_start), here, out + taken);
      taken += here;
      file.at += here;
    }
    piece_start = piece_end;
  }
  return taken;
}

sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return file_of(user).at; }

struct sndfile_closer_t {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using sndfile_ptr = std::unique_ptr<SNDFILE, sndfile_closer_t>;

struct resampler_deleter_t {
  void operator()(SRC_STATE* state) const { src_delete(state); }
};
using resampler_ptr = std::unique_ptr<SRC_STATE, resampler_deleter_t>;

// libsndfile's messages end in a full stop, which would end ours too early.
std::string sndfile_message(SNDFILE* file) {
  std::string message = sf_strerror(file);
  while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
  return message;
}

std::string describe_channels(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + "-channel";
}

std::string describe_encoding(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return "8-bit PCM";
    case SF_FORMAT_PCM_16: return "16-bit PCM";
    case SF_FORMAT_PCM_24: return "24-bit PCM";
    case SF_FORMAT_PCM_32: return "32-bit PCM";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
  }
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
  return "encoded";
}

std::string describe(const SF_INFO& info) {
  return std::to_string(info.samplerate) + " Hz " + describe_channels(info.channels) + " " +
         describe_encoding(info.format);
}

std::string too_long(double bytes, uint64_t limit) {
  std::string what = "converted to 44100 Hz it would be " + std::to_string(static_cast<uint64_t>(bytes)) + " bytes";
  if (limit >= QVROM_IMAGE_LIMIT) return what + ", more than a ROM holds (" + std::to_string(QVROM_IMAGE_LIMIT) + ")";
  return what + ", more than the " + std::to_string(limit) + " left for it in the ROM";
}

bool cancelled(const std::atomic<bool>* cancel, std::string& problem) {
  if (!cancel || !cancel->load(std::memory_order_relaxed)) return false;
  problem = "cancelled";
  return true;
}

// The rest of the work once the file is open: its sound, converted, appended
// to `snd` as big-endian 16-bit samples.
class converter_t {
 public:
  converter_t(SNDFILE* file, const SF_INFO& info, std::vector<uint8_t>& snd, uint64_t limit,
              const std::atomic<bool>* cancel)
      : file_(file),
        channels_(info.channels),
        ratio_(double(WAV_RATE) / info.samplerate),
        snd_(snd),
        limit_(limit),
        cancel_(cancel) {}

  bool run(std::string& problem) {
    if (ratio_ != 1.0) {
      int error = 0;
      resampler_.reset(src_new(SRC_SINC_BEST_QUALITY, 1, &error));
      if (!resampler_) {
        problem = std::string("cannot resample it: ") + src_strerror(error);
        return false;
      }
    }
    std::vector<float> interleaved(BLOCK * size_t(channels_));
    std::vector<float> mono(BLOCK);
    for (;;) {
      if (cancelled(cancel_, problem)) return false;
      sf_count_t got = std::max<sf_count_t>(0, sf_readf_float(file_, interleaved.data(), BLOCK));
      mix(interleaved, size_t(got), mono);
      if (!(resampler_ ? resample(mono.data(), got, got == 0, problem) : append(mono.data(), size_t(got), problem)))
        return false;
      if (got == 0) break;
    }
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      problem = "damaged WAV file: " + sndfile_message(file_);
      return false;
    }
    return true;
  }

 private:
  static constexpr sf_count_t BLOCK = 4096;

  // The channels' average, in double so that no sum overflows; a sample that
  // is not a number counts as silence.
  void mix(const std::vector<float>& interleaved, size_t frames, std::vector<float>& mono) const {
    for (size_t frame = 0; frame < frames; ++frame) {
      double sum = 0;
      for (int channel = 0; channel < channels_; ++channel) {
        float value = interleaved[frame * size_t(channels_) + size_t(channel)];
        if (std::isfinite(value)) sum += value;
      }
      mono[frame] = static_cast<float>(sum / channels_);
    }
  }

  bool resample(const float* in, sf_count_t count, bool last, std::string& problem) {
    SRC_DATA data{};
    data.data_in = in;
    data.input_frames = static_cast<long>(count);
    data.src_ratio = ratio_;
    data.end_of_input = last;
    do {
      // Each call makes at most the buffer's 8192 samples, a few milliseconds
      // of the best converter's work even when a block of input becomes a
      // million samples: a cancel is seen between them.
      if (cancelled(cancel_, problem)) return false;
      data.data_out = resampled_.data();
      data.output_frames = static_cast<long>(resampled_.size());
      if (int error = src_process(resampler_.get(), &data)) {
        problem = std::string("cannot resample it: ") + src_strerror(error);
        return false;
      }
      if (!append(resampled_.data(), size_t(data.output_frames_gen), problem)) return false;
      data.data_in += data.input_frames_used;
      data.input_frames -= data.input_frames_used;
    } while (data.input_frames > 0 || (last && data.output_frames_gen > 0));
    return true;
  }

  // Full scale is 1.0 = 32768, as libsndfile reads 16-bit samples, so 16-bit
  // sources that need no resampling keep their exact values.
  bool append(const float* samples, size_t count, std::string& problem) {
    if (snd_.size() + count * 2 > limit_) {
      problem = too_long(snd_.size() + count * 2, limit_);
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      double value = std::isnan(samples[i]) ? 0.0 : std::clamp(samples[i] * 32768.0, -32768.0, 32767.0);
      auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lrint(value)));
      snd_.push_back(static_cast<uint8_t>(sample >> 8));
      snd_.push_back(static_cast<uint8_t>(sample));
    }
    return true;
  }

  SNDFILE* file_;
  int channels_;
  double ratio_;
  std::vector<uint8_t>& snd_;
  uint64_t limit_;
  const std::atomic<bool>* cancel_;
  resampler_ptr resampler_;
  std::vector<float> resampled_ = std::vector<float>(8192);
};

// What libsndfile found, checked before anything is decoded: a WAV file at a
// rate libsamplerate can change, whose sound fits in a ROM.
bool check_info(const SF_INFO& info, uint64_t limit, std::string& problem) {
  int major = info.format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
    problem = "not a WAV file";
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1 || !src_is_valid_ratio(double(WAV_RATE) / info.samplerate)) {
    problem = "its rate of " + std::to_string(info.samplerate) + " Hz cannot be converted to 44100 Hz";
    return false;
  }
  double bytes = double(std::max<sf_count_t>(info.frames, 0)) * WAV_RATE / info.samplerate * 2;
  if (bytes > double(limit)) {
    problem = too_long(bytes, limit);
    return false;
  }
  return true;
}

}  // namespace

bool wav_convert(std::span<const uint8_t> wav, std::vector<uint8_t>& snd, std::string& note, std::string& problem) {
  return wav_convert(wav, QVROM_IMAGE_LIMIT, nullptr, snd, note, problem);
}

bool wav_convert(std::span<const uint8_t> wav, uint64_t limit, const std::atomic<bool>* cancel,
                 std::vector<uint8_t>& snd, std::string& note, std::string& problem) {
  note.clear();
  limit = std::min<uint64_t>(limit, QVROM_IMAGE_LIMIT);
  if (cancelled(cancel, problem)) return false;
  // Our own walk of the chunks first: a file cut short is refused as it is
  // when already in the ROM's format, and that format needs no libsndfile.
  wav_layout_t layout;
  if (!wav_read_layout(wav, layout, problem) || !wav_data_complete(layout, problem)) return false;
  if (wav_in_rom_format(layout)) {
    if (layout.data_size > limit) {
      problem = too_long(double(layout.data_size), limit);
      return false;
    }
    return wav_to_snd(wav, snd, problem);
  }
  if (layout.channels < 1 || layout.channels > WAV_MAX_CHANNELS) {
    problem = "it has " + std::to_string(layout.channels) + " channels; a sound has 1 to " +
              std::to_string(WAV_MAX_CHANNELS);
    return false;
  }

  // libsndfile reads a file that holds only the fmt and data chunks: it
  // walks every chunk it is given by the length that chunk claims, and a
  // list chunk claiming gigabytes after the data took it minutes to walk.
  const size_t data_bytes = std::min(layout.data_size, layout.data_available);
  auto put32 = [](uint8_t* at, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<uint8_t>(value >> shift);
  };
  uint8_t riff[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  put32(riff + 4, static_cast<uint32_t>(4 + 8 + layout.format_size + (layout.format_size & 1) + 8 + data_bytes));
  static const uint8_t pad[1] = {0};
  uint8_t data_header[8] = {'d', 'a', 't', 'a'};
  put32(data_header + 4, static_cast<uint32_t>(data_bytes));
  memory_file_t memory;
  memory.pieces = {riff, wav.subspan(layout.format_offset, 8 + layout.format_size)};
  if (layout.format_size & 1) memory.pieces.push_back(pad);
  memory.pieces.push_back(data_header);
  memory.pieces.push_back(wav.subspan(layout.data_offset, data_bytes));
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  SF_INFO info{};
  sndfile_ptr file(sf_open_virtual(&io, SFM_READ, &info, &memory));
  if (!file) {
    problem = "cannot read its sound: " + sndfile_message(nullptr);
    return false;
  }
  if (!check_info(info, limit, problem)) return false;
  snd.clear();
  snd.reserve(std::min<size_t>(static_cast<size_t>(double(info.frames) * WAV_RATE / info.samplerate) * 2 + 64, limit));
  if (!converter_t(file.get(), info, snd, limit, cancel).run(problem)) return false;
  std::string from = describe(info);
  if (from != "44100 Hz mono 16-bit PCM") note = "converted " + from + " to 44100 Hz mono 16-bit";
  return true;
}
