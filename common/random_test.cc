#include "common/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace jqt {
namespace {

std::vector<uint32_t> Draws(uint32_t bound, size_t count) {
  RandomGenerator generator;
  std::vector<uint32_t> values;
  for (size_t i = 0; i < count; ++i) {
    values.push_back(DrawRandom(generator, bound));
  }
  return values;
}

TEST(RandomTest, KnownSequencesFromStateZero) {
  EXPECT_EQ(Draws(7, 7), (std::vector<uint32_t>{0, 0, 6, 1, 1, 4, 2}));
  EXPECT_EQ(Draws(999, 5), (std::vector<uint32_t>{0, 31, 860, 202, 272}));
}

TEST(RandomTest, SeedFromTimeOfDay) {
  RandomGenerator generator;
  SeedRandom(generator, TimeOfDay{10, 20, 30, 57});
  EXPECT_EQ(generator.state, (30u * 256 + 57) << 16 | (10u * 256 + 20));
  SeedRandom(generator, TimeOfDay{23, 59, 59, 99});
  EXPECT_EQ(generator.state, (59u * 256 + 99) << 16 | (23u * 256 + 59));
}

TEST(RandomTest, DrawsStayBelowTheBound) {
  // Bounds beyond 16 bits reach the whole range.
  uint32_t bound = 200000;
  uint32_t highest = 0;
  for (uint32_t value : Draws(bound, 10000)) {
    ASSERT_LT(value, bound);
    highest = std::max(highest, value);
  }
  EXPECT_GT(highest, 65535u);
  for (uint32_t value : Draws(1, 100)) EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace jqt
