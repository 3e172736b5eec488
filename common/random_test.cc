/*
 * Pins the generator to known values: the sequences from state 0, the state made from a time of
 * day, and the range of the draws.
 */
#include "common/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace jqt {
namespace {

// Starts a new generator at state 0 on each call, so equal arguments give equal lists.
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
  struct Case {
    TimeOfDay time;
    uint32_t state;
  };
  // For 10:20:30.57 the low half is 10 * 256 + 20 = 0x0A14 and the high half 30 * 256 + 57 =
  // 0x1E39.
  const Case cases[] = {
      {{0, 0, 0, 0}, 0x00000000u},     {{10, 20, 30, 57}, 0x1E390A14u},
      {{23, 59, 59, 99}, 0x3B63173Bu}, {{0, 1, 0, 1}, 0x00010001u},
      {{1, 0, 1, 0}, 0x01000100u},
  };
  for (const Case& c : cases) {
    RandomGenerator generator;
    generator.state = 0xDEADBEEFu;  // seeding replaces every bit
    SeedRandom(generator, c.time);
    EXPECT_EQ(generator.state, c.state) << std::hex << c.state;
  }
  // The end-to-end tests' fixed time, drawing below 10.
  RandomGenerator generator;
  SeedRandom(generator, TimeOfDay{10, 20, 30, 57});
  std::vector<uint32_t> draws;
  for (int i = 0; i < 7; ++i) draws.push_back(DrawRandom(generator, 10));
  EXPECT_EQ(draws, (std::vector<uint32_t>{9, 4, 0, 7, 6, 8, 3}));
}

TEST(RandomTest, DrawsStayBelowTheBound) {
  // Bounds beyond 16 bits reach the whole range.
  uint32_t bound = 200000;
  uint32_t highest = 0;
  for (uint32_t value : Draws(bound, 10000)) {
    ASSERT_LT(value, bound);
    highest = std::max(highest, value);
  }
  // The sequence is fixed, so this does not depend on luck.
  EXPECT_GT(highest, 65535u);
  // With bound 1 the product stays below 2^32, so its high half is 0.
  for (uint32_t value : Draws(1, 100)) EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace jqt
