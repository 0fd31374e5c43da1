// The games' random numbers: one 64-bit linear congruential generator shared by
// everything, seeded only by bk_srand (its state is 0 until then and is kept across games).
#pragma once

#include <cstdint>

void bk_srand(uint64_t seed);
// The state as it is, for a record of a game's start; bk_srand puts it back.
uint64_t bk_rand_state();
// One step of the same generator over a state of the caller's: the new
// state's high 32 bits.
uint32_t bk_rand_next(uint64_t* state);
// Advances the state (state × 6364136223846793005 + 1, mod 2^64) and returns its high 32 bits.
uint32_t bk_rand();
// Advances the state once and scales its high 32 bits into min .. max. The range
// max − min + 1 is taken as a signed 32-bit value, so min > max gives a
// non-positive range: (0, −1) always gives 0, other reversed bounds give values at or below min.
int32_t bk_random(int32_t min, int32_t max);
