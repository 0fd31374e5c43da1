// Sounds for the authoring tools: WAV files (44100 Hz, 16-bit, mono PCM) to
// the raw big-endian samples a ROM carries, and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t WAV_RATE = 44100;

// The samples of a 44100 Hz, 16-bit, mono PCM WAV file as signed 16-bit
// big-endian values. Any other format is refused: `problem` then says what the
// file holds and what is needed (without the file's name).
bool wav_to_snd(std::span<const uint8_t> wav, std::vector<uint8_t>& snd, std::string& problem);

// A 44100 Hz, 16-bit, mono PCM WAV file of the samples; an odd last byte,
// which holds no whole sample, is refused.
bool snd_to_wav(std::span<const uint8_t> snd, std::vector<uint8_t>& wav, std::string& problem);
