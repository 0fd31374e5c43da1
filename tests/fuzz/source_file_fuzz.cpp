// Fuzz target for the packer's readers of source files: any bytes are either
// a picture that encodes to a valid run-length image and reads back the same,
// or a sound, or refused with a reason; never a crash.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tools/png_rgba.h"
#include "tools/rle_writer.h"
#include "tools/wav.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  std::string problem;
  rle_picture_t picture;
  if (png_decode_rgba(file, picture, problem)) {
    check(picture.rgba.size() == size_t(picture.width) * picture.height * 4, "picture size");
    std::vector<uint8_t> image = rle_encode(picture);
    std::optional<rle_picture_t> back = rle_decode(image.data(), image.size());
    check(back.has_value(), "the encoded picture decodes");
    check(rle_encode(*back) == image, "decoded pictures encode to the same bytes");
    rle_picture_t again;
    check(png_decode_rgba(png_encode_rgba(*back), again, problem) && again.rgba == back->rgba,
          "written pictures read back");
  } else {
    check(!problem.empty(), "a refused picture says why");
  }
  std::vector<uint8_t> samples, wav;
  problem.clear();
  if (wav_to_snd(file, samples, problem)) {
    check(snd_to_wav(samples, wav, problem), "samples write as WAV");
    std::vector<uint8_t> again;
    check(wav_to_snd(wav, again, problem) && again == samples, "written sounds read back");
  } else {
    check(!problem.empty(), "a refused sound says why");
  }
  return 0;
}
