// Fuzz target for the packer's readers of source files: any bytes are either
// a picture that encodes to a valid run-length image and reads back the same,
// or a sound (in the ROM's format, or of any format converted), or refused
// with a reason; never a crash.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "formats/png_rgba.h"
#include "formats/rle_writer.h"
#include "formats/wav.h"
#include "formats/wav_convert.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  std::string problem;
  rle_picture_t picture;
  if (png_decode_rgba(file, picture, problem)) {
    FUZZ_CHECK(picture.rgba.size() == size_t(picture.width) * picture.height * 4);
    std::vector<uint8_t> image = rle_encode(picture);
    std::optional<rle_picture_t> back = rle_decode(image.data(), image.size());
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(rle_encode(*back) == image);
    rle_picture_t again;
    FUZZ_CHECK(png_decode_rgba(png_encode_rgba(*back), again, problem) && again.rgba == back->rgba);
  } else {
    FUZZ_CHECK(!problem.empty());
  }
  std::vector<uint8_t> samples, wav;
  problem.clear();
  bool rom_sound = wav_to_snd(file, samples, problem);
  if (rom_sound) {
    FUZZ_CHECK(snd_to_wav(samples, wav, problem));
    std::vector<uint8_t> again;
    FUZZ_CHECK(wav_to_snd(wav, again, problem) && again == samples);
  } else {
    FUZZ_CHECK(!problem.empty());
  }
  std::vector<uint8_t> converted;
  std::string note;
  problem.clear();
  if (wav_convert(file, converted, note, problem)) {
    FUZZ_CHECK(converted.size() % 2 == 0);
    // A sound already in the ROM's format is taken as it is, without a note.
    if (rom_sound) FUZZ_CHECK(converted == samples && note.empty());
  } else {
    FUZZ_CHECK(!problem.empty() && !rom_sound);
  }
  return 0;
}
