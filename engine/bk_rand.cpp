// The games' random number generator: a 64-bit LCG whose high half is the output.
#include "engine/bk_rand.h"

namespace {

uint64_t state = 0;

uint32_t advance() { return bk_rand_next(&state); }

}  // namespace

void bk_srand(uint64_t seed) { state = seed; }

uint64_t bk_rand_state() { return state; }

uint32_t bk_rand_next(uint64_t* generator) {
  *generator = *generator * 6364136223846793005u + 1u;
  return static_cast<uint32_t>(*generator >> 32);
}

uint32_t bk_rand() { return advance(); }

int32_t bk_random(int32_t min, int32_t max) {
  uint32_t r = advance();
  // Wrapping 32-bit subtraction read back as signed: INT32_MIN .. INT32_MAX covers 2^32 values
  // and so wraps to 0.
  int32_t range = static_cast<int32_t>(static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u);
  // |range × r| < 2^63, so the product fits; >> on a negative value floors.
  int64_t offset = (static_cast<int64_t>(range) * static_cast<int64_t>(r)) >> 32;
  // min + offset can leave int32 only for reversed bounds; the result wraps like the 32-bit sum.
  return static_cast<int32_t>(static_cast<uint32_t>(min) + static_cast<uint32_t>(offset));
}
