// Fuzz target for compressed script streams: any bytes decode without
// reading outside them, the whole-stream decoder and the piece reader agree,
// and what decodes writes back to the same text.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/bstream.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exactly sized copy so a read past the end is caught.
  std::vector<uint8_t> stream(data, data + size);
  std::string text = bsdecode(stream.data(), stream.size());
  // The decoder the player loads with gives exactly the piece reader's text.
  FUZZ_CHECK(text == bsdecode_pieces(stream.data(), stream.size()));
  std::vector<uint8_t> written;
  FUZZ_CHECK(bswrite(text, written) && bsdecode(written.data(), written.size()) == text);
  return 0;
}
