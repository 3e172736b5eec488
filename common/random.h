// The programs' random numbers: one 32-bit linear congruential generator.
//
// The compiler's first dupe list depends on the exact sequence, so it must
// never change: from state 0, draws below 7 give 0, 0, 6, 1, 1, 4, 2.
#ifndef JQT_COMMON_RANDOM_H_
#define JQT_COMMON_RANDOM_H_

#include <cstdint>

#include "platform/platform_types.h"

namespace jqt {

struct RandomGenerator {
  uint32_t state = 0;
};

/// Seeds from the time of day: hour * 256 + minute in the low 16 bits,
/// second * 256 + hundredths in the high 16 bits.
void SeedRandom(RandomGenerator& generator, const TimeOfDay& time);

/// Advances the state and draws a number from 0 to @a bound - 1
/// (0 when @a bound is 0). Any 32-bit bound works; for bounds up to 65,535
/// this is exactly the 16-bit draw.
uint32_t DrawRandom(RandomGenerator& generator, uint32_t bound);

}  // namespace jqt

#endif  // JQT_COMMON_RANDOM_H_
