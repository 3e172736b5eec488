/*
 * Steps a 32-bit generator and scales its state to a bound.
 */
#include "common/random.h"

namespace jqt {

void SeedRandom(RandomGenerator& generator, const TimeOfDay& time) {
  uint32_t low = static_cast<uint32_t>(time.hour * 256 + time.minute);
  uint32_t high = static_cast<uint32_t>(time.second * 256 + time.hundredths);
  generator.state = (high << 16) | (low & 0xFFFF);
}

uint32_t DrawRandom(RandomGenerator& generator, uint32_t bound) {
  generator.state = generator.state * 134775813u + 1u;
  // The product's high half is the draw: state 0x80000000 with bound 10 gives 5.
  return static_cast<uint32_t>(
      (static_cast<uint64_t>(generator.state) * bound) >> 32);
}

}  // namespace jqt
