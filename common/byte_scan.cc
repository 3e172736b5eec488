#include "common/byte_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define JQT_HAVE_SSE2 1
#endif

namespace jqt {

size_t CountByte(const char* data, size_t size, char byte) {
  // Counted in rounds of 32 bytes into 32 one-byte totals, at most 255
  // rounds at a time so that none overflows: a shape the compiler turns
  // into wide vector compares at any optimisation level.
  constexpr size_t kLanes = 32;
  constexpr size_t kMaxRounds = 255;
  size_t total = 0;
  while (size >= kLanes) {
    size_t rounds = std::min(size / kLanes, kMaxRounds);
    uint8_t lanes[kLanes] = {};
    for (size_t k = 0; k < rounds; ++k) {
      for (size_t j = 0; j < kLanes; ++j) {
        lanes[j] += data[k * kLanes + j] == byte;
      }
    }
    for (size_t j = 0; j < kLanes; ++j) total += lanes[j];
    data += rounds * kLanes;
    size -= rounds * kLanes;
  }
  for (size_t i = 0; i < size; ++i) total += data[i] == byte;
  return total;
}

const char* FindEitherCountingPortable(const char* data, const char* end,
                                       char target, char other, char counter,
                                       int64_t* counted) {
  const char* hit = end;
  for (char wanted : {target, other}) {
    if (const void* found = std::memchr(data, wanted,
                                        static_cast<size_t>(hit - data))) {
      hit = static_cast<const char*>(found);
    }
  }
  *counted += static_cast<int64_t>(
      CountByte(data, static_cast<size_t>(hit - data), counter));
  return hit;
}

#if JQT_HAVE_SSE2

namespace {

// The sum of the sixteen byte counts in @a counts.
int64_t SumBytes(__m128i counts) {
  __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return _mm_cvtsi128_si64(sums) +
         _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

// The number of bits set in a 16-bit mask. Baseline x86-64 has no popcount
// instruction, and the library call std::popcount makes there costs more
// than this.
int CountBits16(unsigned mask) {
  mask = mask - ((mask >> 1) & 0x5555u);
  mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
  mask = (mask + (mask >> 4)) & 0x0F0Fu;
  return static_cast<int>((mask + (mask >> 8)) & 0x1Fu);
}

}  // namespace

// One pass, 64 bytes at a time: each stretch is tested for both bytes in
// one go and its counter bytes added up, so the bytes are read once, not
// once by memchr and again by the count.
const char* FindEitherCounting(const char* data, const char* end, char target,
                               char other, char counter, int64_t* counted) {
  const __m128i targets = _mm_set1_epi8(target);
  const __m128i others = _mm_set1_epi8(other);
  const __m128i counters = _mm_set1_epi8(counter);
  constexpr size_t kChunk = 16;
  constexpr size_t kChunks = 4;
  constexpr size_t kStretch = kChunk * kChunks;
  // Each stretch adds up to 4 to a one-byte count, which must not overflow.
  constexpr int kMaxRounds = 63;
  auto wanted = [&](__m128i bytes) {
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, targets),
                        _mm_cmpeq_epi8(bytes, others));
  };
  while (static_cast<size_t>(end - data) >= kStretch) {
    __m128i counts = _mm_setzero_si128();
    for (int round = 0;
         round < kMaxRounds && static_cast<size_t>(end - data) >= kStretch;
         ++round, data += kStretch) {
      __m128i chunks[kChunks];
      __m128i anyWanted = _mm_setzero_si128();
      for (size_t i = 0; i < kChunks; ++i) {
        chunks[i] =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i * kChunk));
        anyWanted = _mm_or_si128(anyWanted, wanted(chunks[i]));
      }
      if (_mm_movemask_epi8(anyWanted) != 0) {
        // A wanted byte is in this stretch: find its chunk and place.
        *counted += SumBytes(counts);
        for (size_t i = 0;; ++i) {
          unsigned hits =
              static_cast<unsigned>(_mm_movemask_epi8(wanted(chunks[i])));
          unsigned ends = static_cast<unsigned>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(chunks[i], counters)));
          if (hits != 0) {
            int offset = std::countr_zero(hits);
            *counted += CountBits16(ends & ((1u << offset) - 1));
            return data + i * kChunk + offset;
          }
          *counted += CountBits16(ends);
        }
      }
      for (size_t i = 0; i < kChunks; ++i) {
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunks[i], counters));
      }
    }
    *counted += SumBytes(counts);
  }
  return FindEitherCountingPortable(data, end, target, other, counter,
                                    counted);
}

#else

const char* FindEitherCounting(const char* data, const char* end, char target,
                               char other, char counter, int64_t* counted) {
  return FindEitherCountingPortable(data, end, target, other, counter,
                                    counted);
}

#endif

}  // namespace jqt
