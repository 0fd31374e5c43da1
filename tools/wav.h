// Sounds for the authoring tools: WAV files (44100 Hz, 16-bit, mono PCM) to
// the raw big-endian samples a ROM carries, and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t WAV_RATE = 44100;

// Where a RIFF WAVE file keeps its sound: the fmt chunk's fields (the real
// format of a WAVE_FORMAT_EXTENSIBLE file) and the data chunk's place.
struct wav_layout_t {
  uint16_t format = 0;  // 1 PCM, 3 floating point, ...
  uint32_t channels = 0, rate = 0, bits = 0;
  size_t format_offset = 0;   // the fmt chunk's header
  size_t format_size = 0;     // its size, header left out
  size_t data_offset = 0;     // the data chunk's first byte
  size_t data_size = 0;       // the size its header claims
  size_t data_available = 0;  // the bytes after its header to the end of the file
};

// The chunks of a RIFF WAVE file, walked within its bytes: false, with
// `problem`, when it is not one or a chunk is missing or runs past the end of
// the file (the data chunk excepted: wav_data_complete judges it).
bool wav_read_layout(std::span<const uint8_t> wav, wav_layout_t& layout, std::string& problem);

// Whether the file is already a ROM sound's format: 44100 Hz, 16-bit, mono PCM.
bool wav_in_rom_format(const wav_layout_t& layout);

// Whether the data chunk holds all the bytes its header claims; false with
// `problem` when the file is cut short.
bool wav_data_complete(const wav_layout_t& layout, std::string& problem);

// The samples of a 44100 Hz, 16-bit, mono PCM WAV file as signed 16-bit
// big-endian values. Any other format is refused: `problem` then says what the
// file holds and what is needed (without the file's name).
bool wav_to_snd(std::span<const uint8_t> wav, std::vector<uint8_t>& snd, std::string& problem);

// A 44100 Hz, 16-bit, mono PCM WAV file of the samples; an odd last byte,
// which holds no whole sample, is refused.
bool snd_to_wav(std::span<const uint8_t> snd, std::vector<uint8_t>& wav, std::string& problem);
