// RIFF WAVE reading and writing: the fmt and data chunks, little-endian
// samples swapped to and from the big-endian order of ROM sounds.
#include "formats/wav.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

// Little-endian, as RIFF stores its integers.
uint32_t get16(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8; }
uint32_t get32(const uint8_t* at) { return get16(at) | get16(at + 2) << 16; }

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Names a refused format for messages, such as 8-bit stereo at 22050 Hz.
std::string describe(uint16_t format, uint32_t channels, uint32_t rate, uint32_t bits) {
  std::string what;
  if (format == FORMAT_PCM)
    what = std::to_string(bits) + "-bit ";
  else if (format == FORMAT_FLOAT)
    what = std::to_string(bits) + "-bit floating-point ";
  else
    what = "compressed (format " + std::to_string(format) + ") ";
  what += channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + "-channel";
  what += " at " + std::to_string(rate) + " Hz";
  return what;
}

}  // namespace

// Reads through read_at only, so the caller can serve bytes from memory or a file; finds fmt and
// the first data chunk after it, recording offsets and sizes without reading any samples.
bool wav_walk_layout(uint64_t file_size, const wav_read_at_t& read_at, wav_layout_t& layout, std::string& problem) {
  uint8_t riff[12];
  // The 12-byte RIFF header is read only when the file holds it; a shorter file falls through to
  // the same refusal.
  if (file_size >= sizeof riff && !read_at(0, riff, problem)) return false;
  if (file_size < sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    problem = "not a WAV file (no RIFF WAVE header)";
    return false;
  }
  bool have_format = false;
  uint64_t at = 12;
  // Continues while a whole 8-byte chunk header remains; at stays within the file because of the
  // break below.
  for (size_t chunks = 0; file_size - at >= 8; ++chunks) {
    if (chunks == WAV_MAX_CHUNKS) {
      problem = "damaged WAV file: more than " + std::to_string(WAV_MAX_CHUNKS) + " chunks before its data";
      return false;
    }
    uint8_t chunk[8];
    if (!read_at(at, chunk, problem)) return false;
    uint32_t size = get32(chunk + 4);
    uint64_t available = file_size - at - 8;
    bool is_data = std::memcmp(chunk, "data", 4) == 0;
    // A data chunk may claim more than the file holds; the shortfall is kept in data_available for
    // wav_data_complete to judge.
    if (size > available && !is_data) {
      problem = "damaged WAV file: a chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) {
        problem = "damaged WAV file: its fmt chunk is too short";
        return false;
      }
      // WAVE_FORMAT_EXTENSIBLE's fields end at byte 40: nothing further is read.
      uint8_t body[40];
      // Reads min(size, 40) bytes, so a 16-byte fmt fills only the fields up to bits at 14; the
      // sub-format at 24 is read only when size is at least 40.
      if (!read_at(at + 8, std::span(body, std::min<size_t>(size, sizeof body)), problem)) return false;
      layout.format_offset = at;
      layout.format_size = size;
      layout.format = static_cast<uint16_t>(get16(body));
      layout.channels = get16(body + 2);
      layout.rate = get32(body + 4);
      layout.bits = get16(body + 14);
      // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format GUID's first two bytes.
      if (layout.format == FORMAT_EXTENSIBLE && size >= 40) layout.format = static_cast<uint16_t>(get16(body + 24));
      have_format = true;
    } else if (is_data) {
      if (!have_format) {
        problem = "damaged WAV file: its data chunk comes before its fmt chunk";
        return false;
      }
      layout.data_offset = at + 8;
      layout.data_size = size;
      layout.data_available = available;
      return true;
    }
    // An odd size of 17 advances 8 + 17 + 1 = 26. Padding can carry at one past the end, which the
    // break catches.
    at += 8 + uint64_t(size) + (size & 1);  // chunks are padded to an even length
    if (at > file_size) break;
  }
  problem = have_format ? "damaged WAV file: no data chunk" : "damaged WAV file: no fmt chunk";
  return false;
}

// The walker's bounds checks keep each copy inside the span.
bool wav_read_layout(std::span<const uint8_t> wav, wav_layout_t& layout, std::string& problem) {
  auto read_at = [wav](uint64_t offset, std::span<uint8_t> into, std::string&) {
    std::memcpy(into.data(), wav.data() + offset, into.size());
    return true;
  };
  return wav_walk_layout(wav.size(), read_at, layout, problem);
}

bool wav_in_rom_format(const wav_layout_t& layout) {
  return layout.format == FORMAT_PCM && layout.channels == 1 && layout.rate == WAV_RATE && layout.bits == 16;
}

bool wav_data_complete(const wav_layout_t& layout, std::string& problem) {
  if (layout.data_size <= layout.data_available) return true;
  problem = "damaged WAV file: its data chunk claims " + std::to_string(layout.data_size) +
            " bytes and the file holds " + std::to_string(layout.data_available);
  return false;
}

uint64_t wav_snd_bytes(const wav_layout_t& layout) {
  // Only the bytes present count.
  const uint64_t data = std::min(layout.data_size, layout.data_available);
  if (wav_in_rom_format(layout)) return data;
  // A zero rate or channel count would divide by zero, so it gives 0.
  if (layout.rate == 0 || layout.channels == 0) return 0;
  const bool uncompressed = layout.format == FORMAT_PCM || layout.format == FORMAT_FLOAT;
  // Compressed formats are counted as one byte a sample.
  const uint64_t sample_bytes = uncompressed ? std::max<uint64_t>(1, (layout.bits + 7) / 8) : 1;
  // At most 2^32 frames: the product stays far below 2^64.
  const uint64_t samples = data / (sample_bytes * layout.channels) * WAV_RATE / layout.rate;
  // 1000 bytes of 8-bit stereo at 22050 Hz are 500 frames, scaled by WAV_RATE / 22050; at 44100
  // that is 1000 samples, giving (1000 - 1) * 2 = 1998 bytes.
  return samples > 0 ? (samples - 1) * 2 : 0;
}

bool wav_to_snd(std::span<const uint8_t> wav, std::vector<uint8_t>& snd, std::string& problem) {
  wav_layout_t layout;
  if (!wav_read_layout(wav, layout, problem)) return false;
  if (!wav_in_rom_format(layout)) {
    problem = describe(layout.format, layout.channels, layout.rate, layout.bits) +
              "; a sound must be 16-bit mono PCM at 44100 Hz";
    return false;
  }
  if (!wav_data_complete(layout, problem)) return false;
  // Checked after completeness, so a truncated file is reported as such first.
  if (layout.data_size % 2 != 0) {
    problem = "damaged WAV file: its data chunk holds an odd number of bytes";
    return false;
  }
  const uint8_t* data = wav.data() + layout.data_offset;
  snd.resize(layout.data_size);
  // Each little-endian sample is swapped to big-endian.
  for (size_t i = 0; i < layout.data_size; i += 2) {
    snd[i] = data[i + 1];
    snd[i + 1] = data[i];
  }
  return true;
}

bool snd_to_wav(std::span<const uint8_t> snd, std::vector<uint8_t>& wav, std::string& problem) {
  if (snd.size() % 2 != 0) {
    problem = "odd number of bytes: a sound is whole 16-bit samples";
    return false;
  }
  // Keeps the RIFF size, 36 + size, within 32 bits.
  if (snd.size() > 0xFFFFFFFFu - 36) {
    problem = "too long for a WAV file";
    return false;
  }
  uint32_t size = static_cast<uint32_t>(snd.size());
  wav.clear();
  wav.reserve(44 + size);
  // 44 header bytes: RIFF's 12, fmt's 24 and data's 8; RIFF's size counts everything after its own
  // first 8.
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  put32(wav, 36 + size);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(wav, 16);
  put16(wav, FORMAT_PCM);
  put16(wav, 1);
  put32(wav, WAV_RATE);
  // Byte rate and block align for one 16-bit channel: two bytes a frame.
  put32(wav, WAV_RATE * 2);
  put16(wav, 2);
  put16(wav, 16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put32(wav, size);
  // Big-endian ROM samples are swapped back to little-endian.
  for (size_t i = 0; i < snd.size(); i += 2) {
    wav.push_back(snd[i + 1]);
    wav.push_back(snd[i]);
  }
  return true;
}
