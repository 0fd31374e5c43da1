// Sounds in any WAV format for the packer (`qvr pack`, and the desktop player
// running a game folder): read with libsndfile, resampled to 44100 Hz with
// libsamplerate, mixed down to mono and rounded to 16 bits. A library of its
// own (qvsoundconvert), so that only what links it needs those two; without
// it the packer takes WAV files already in the ROM's format (formats/wav.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The samples of a WAV file of any PCM or floating-point format (8 to 32-bit
// integers, 32 or 64-bit floats, plain or WAVE_FORMAT_EXTENSIBLE), any rate
// and any number of channels, as a ROM sound: the channels' average at
// 44100 Hz in signed 16-bit big-endian values, clipped. A file already in the
// ROM's format gives its samples unchanged (as wav_to_snd) and an empty
// `note`; any other says in `note` what it was converted from ("22050 Hz
// stereo 8-bit PCM to 44100 Hz mono 16-bit"). A file that cannot be read, or
// whose sound would not fit in a ROM, is refused with `problem` (without the
// file's name).
bool wav_convert(std::span<const uint8_t> wav, std::vector<uint8_t>& snd, std::string& note, std::string& problem);

// The same for a packer: a sound of more than `limit` bytes is refused (the
// room left for it in the ROM), and setting `cancel` from another thread
// stops the conversion within milliseconds, with the problem "cancelled".
bool wav_convert(std::span<const uint8_t> wav, uint64_t limit, const std::atomic<bool>* cancel,
                 std::vector<uint8_t>& snd, std::string& note, std::string& problem);
