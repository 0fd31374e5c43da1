// Sounds of a game folder: WAV files (44100 Hz, 16-bit, mono PCM) to the raw
// big-endian samples a ROM carries, and back (qvr, and the player running a
// folder).
#pragma once

#include <cstdint>
#include <functional>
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

// Puts the file's bytes at `offset` into `into`, all of them or false with
// `problem`. The walk asks only for places inside the file's size.
using wav_read_at_t = std::function<bool(uint64_t offset, std::span<uint8_t> into, std::string& problem)>;

// The most chunks walked before the data chunk. Files hold a handful (fmt,
// fact, LIST, bext, junk); a file made of millions of empty chunks would
// otherwise cost a read each.
constexpr size_t WAV_MAX_CHUNKS = 4096;

// The chunks of a RIFF WAVE file of `file_size` bytes, walked with small
// reads of its headers only: false, with `problem`, when it is not one or a
// chunk is missing or runs past the end of the file (the data chunk excepted:
// wav_data_complete judges it).
bool wav_walk_layout(uint64_t file_size, const wav_read_at_t& read_at, wav_layout_t& layout, std::string& problem);

// The same walk within the file's bytes.
bool wav_read_layout(std::span<const uint8_t> wav, wav_layout_t& layout, std::string& problem);

// Whether the file is already a ROM sound's format: 44100 Hz, 16-bit, mono PCM.
bool wav_in_rom_format(const wav_layout_t& layout);

// Whether the data chunk holds all the bytes its header claims; false with
// `problem` when the file is cut short.
bool wav_data_complete(const wav_layout_t& layout, std::string& problem);

// The bytes of the ROM sound the data chunk becomes at 44100 Hz, mono,
// 16-bit, known from the header alone: exact for the ROM's own format; for
// other PCM and floating-point formats the resampler's length less a sample
// (it may round either way); for compressed formats a lower bound, counting
// a byte a sample, more than any of them spends. 0 for a rate of 0 Hz, which
// no converter takes.
uint64_t wav_snd_bytes(const wav_layout_t& layout);

// The samples of a 44100 Hz, 16-bit, mono PCM WAV file as signed 16-bit
// big-endian values. Any other format is refused: `problem` then says what the
// file holds and what is needed (without the file's name).
bool wav_to_snd(std::span<const uint8_t> wav, std::vector<uint8_t>& snd, std::string& problem);

// A 44100 Hz, 16-bit, mono PCM WAV file of the samples; an odd last byte,
// which holds no whole sample, is refused.
bool snd_to_wav(std::span<const uint8_t> snd, std::vector<uint8_t>& wav, std::string& problem);
