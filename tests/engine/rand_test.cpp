// The games' random numbers: exact sequences from a known state, range edges,
// and reseeding.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "engine/bk_rand.h"

namespace {

TEST(Rand, FromStateZeroGivesTheKnownSequence) {
  bk_srand(0);
  std::vector<uint32_t> values;
  for (int i = 0; i < 5; ++i) values.push_back(bk_rand());
  EXPECT_EQ(values, (std::vector<uint32_t>{0, 1481765933u, 3232861391u, 3417699910u, 3338875177u}));
}

struct range_case_t {
  int32_t min;
  int32_t max;
  std::vector<int32_t> expected;
};

TEST(Rand, RandomScalesTheSameStatesIntoTheRange) {
  const range_case_t cases[] = {
      {0, 9, {0, 3, 7, 7, 7}},
      {1, 6, {1, 3, 5, 5, 5}},
      {5, 5, {5, 5, 5, 5, 5}},
      {0, -1, {0, 0, 0, 0, 0}},  // range wraps to 0
      // The whole int32 range: range wraps to 0 as well.
      {INT32_MIN, INT32_MAX, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
      // Range 2^31 − 1 fits; r × range keeps every bit of r.
      {0, INT32_MAX - 1, {0, 740882966, 1616430694, 1708849954, 1669437587}},
      {-10, -1, {-10, -7, -3, -3, -3}},
  };
  for (const range_case_t& c : cases) {
    bk_srand(0);
    std::vector<int32_t> values;
    for (size_t i = 0; i < c.expected.size(); ++i) values.push_back(bk_random(c.min, c.max));
    EXPECT_EQ(values, c.expected) << c.min << " .. " << c.max;
  }
}

TEST(Rand, EveryRandomCallAdvancesTheStateOnce) {
  bk_srand(0);
  bk_random(5, 5);
  bk_random(0, -1);
  EXPECT_EQ(bk_rand(), 3232861391u);
}

TEST(Rand, ReseedingRepeatsTheSequence) {
  bk_srand(0x0123456789abcdefu);
  std::vector<uint32_t> first;
  for (int i = 0; i < 20; ++i) first.push_back(bk_rand());
  bk_srand(0x0123456789abcdefu);
  std::vector<uint32_t> second;
  for (int i = 0; i < 20; ++i) second.push_back(bk_rand());
  EXPECT_EQ(first, second);
  // The high half of the state is the output: seeding with the seed's own successor skips one.
  bk_srand(0x0123456789abcdefu * 6364136223846793005u + 1u);
  EXPECT_EQ(bk_rand(), first[1]);
}

TEST(Rand, RandomStaysWithinSmallRanges) {
  bk_srand(12345);
  for (int i = 0; i < 10000; ++i) {
    int32_t value = bk_random(-3, 3);
    ASSERT_GE(value, -3);
    ASSERT_LE(value, 3);
  }
}

}  // namespace
