#include "common/byte_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JQT_HAVE_X86_SCANS 1
#endif

namespace jqt {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// 1 when @a byte ends a line, given the byte before it.
uint8_t LineEndAt(char byte, char before) {
  return static_cast<uint8_t>(byte == kCr) |
         static_cast<uint8_t>((byte == kLf) & (before != kCr));
}

size_t CountLineEndsPortable(const char* data, size_t size) {
  // Counted in rounds of 32 bytes into 32 one-byte totals, at most 255
  // rounds at a time so that none overflows: a shape the compiler turns
  // into wide vector compares.
  constexpr size_t kLanes = 32;
  constexpr size_t kMaxRounds = 255;
  size_t total = 0;
  while (size >= kLanes) {
    size_t rounds = std::min(size / kLanes, kMaxRounds);
    uint8_t lanes[kLanes] = {};
    for (size_t k = 0; k < rounds; ++k) {
      const char* round = data + k * kLanes;
      const char* previous = round - 1;  // not round[j - 1]: j - 1 wraps
      for (size_t j = 0; j < kLanes; ++j) {
        lanes[j] += LineEndAt(round[j], previous[j]);
      }
    }
    for (size_t j = 0; j < kLanes; ++j) total += lanes[j];
    data += rounds * kLanes;
    size -= rounds * kLanes;
  }
  const char* previous = data - 1;
  for (size_t i = 0; i < size; ++i) total += LineEndAt(data[i], previous[i]);
  return total;
}

const char* FindLineEndPortable(const char* data, const char* end) {
  while (data < end && *data != kCr && *data != kLf) ++data;
  return data;
}

const char* FindEitherCountingPortable(const char* data, const char* end,
                                       char target, char other,
                                       int64_t* lineEnds) {
  const char* hit = end;
  for (char wanted : {target, other}) {
    if (const void* found = std::memchr(data, wanted,
                                        static_cast<size_t>(hit - data))) {
      hit = static_cast<const char*>(found);
    }
  }
  *lineEnds += static_cast<int64_t>(
      CountLineEndsPortable(data, static_cast<size_t>(hit - data)));
  return hit;
}

#if JQT_HAVE_X86_SCANS

// The number of bits set in a mask. Baseline x86-64 has no popcount
// instruction, and the library call std::popcount makes there costs more
// than this.
int CountBits32(uint32_t mask) {
  mask = mask - ((mask >> 1) & 0x55555555u);
  mask = (mask & 0x33333333u) + ((mask >> 2) & 0x33333333u);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int>((mask * 0x01010101u) >> 24);
}

// SSE2 is part of every x86-64 processor, so this needs no dispatch.
const char* FindLineEndSse2(const char* data, const char* end) {
  const __m128i crs = _mm_set1_epi8(kCr);
  const __m128i lfs = _mm_set1_epi8(kLf);
  constexpr size_t kChunk = 16;
  while (static_cast<size_t>(end - data) >= kChunk) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(bytes, crs), _mm_cmpeq_epi8(bytes, lfs))));
    if (hits != 0) return data + std::countr_zero(hits);
    data += kChunk;
  }
  return FindLineEndPortable(data, end);
}

// Both vector scans read 64 bytes a round: each stretch is tested for the
// two wanted bytes in one go and its line ends added up in one-byte
// counts, so the bytes are read once, not by memchr and again by a count.
// A line end is a CR, or an LF whose byte before (loaded once more, one
// byte back) is no CR. A stretch holding a wanted byte is searched chunk
// by chunk.

int64_t SumBytes(__m128i counts) {
  __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return _mm_cvtsi128_si64(sums) +
         _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

const char* FindEitherCountingSse2(const char* data, const char* end,
                                   char target, char other,
                                   int64_t* lineEnds) {
  const __m128i targets = _mm_set1_epi8(target);
  const __m128i others = _mm_set1_epi8(other);
  const __m128i crs = _mm_set1_epi8(kCr);
  const __m128i lfs = _mm_set1_epi8(kLf);
  constexpr size_t kChunk = 16;
  constexpr size_t kChunks = 4;
  constexpr size_t kStretch = kChunk * kChunks;
  constexpr int kMaxRounds = 255 / kChunks;  // no one-byte count overflows
  auto wanted = [&](__m128i bytes) {
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, targets),
                        _mm_cmpeq_epi8(bytes, others));
  };
  auto endsIn = [&](__m128i bytes, const char* at) {
    __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    return _mm_or_si128(
        _mm_cmpeq_epi8(bytes, crs),
        _mm_andnot_si128(_mm_cmpeq_epi8(behind, crs),
                         _mm_cmpeq_epi8(bytes, lfs)));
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
        if (round > 0) *lineEnds += SumBytes(counts);
        for (size_t i = 0;; ++i) {
          const char* at = data + i * kChunk;
          uint32_t hits =
              static_cast<uint32_t>(_mm_movemask_epi8(wanted(chunks[i])));
          uint32_t ends = static_cast<uint32_t>(
              _mm_movemask_epi8(endsIn(chunks[i], at)));
          if (hits != 0) {
            int offset = std::countr_zero(hits);
            *lineEnds += CountBits32(ends & ((1u << offset) - 1));
            return at + offset;
          }
          *lineEnds += CountBits32(ends);
        }
      }
      for (size_t i = 0; i < kChunks; ++i) {
        counts = _mm_sub_epi8(counts, endsIn(chunks[i], data + i * kChunk));
      }
    }
    *lineEnds += SumBytes(counts);
  }
  return FindEitherCountingPortable(data, end, target, other, lineEnds);
}

__attribute__((target("avx2"))) int64_t SumBytesAvx2(__m256i counts) {
  __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  return _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
         _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
}

__attribute__((target("avx2,popcnt"))) const char* FindEitherCountingAvx2(
    const char* data, const char* end, char target, char other,
    int64_t* lineEnds) {
  const __m256i targets = _mm256_set1_epi8(target);
  const __m256i others = _mm256_set1_epi8(other);
  const __m256i crs = _mm256_set1_epi8(kCr);
  const __m256i lfs = _mm256_set1_epi8(kLf);
  constexpr size_t kChunk = 32;
  constexpr size_t kChunks = 2;
  constexpr size_t kStretch = kChunk * kChunks;
  constexpr int kMaxRounds = 255 / kChunks;  // no one-byte count overflows
  auto wanted = [&](__m256i bytes) __attribute__((target("avx2"))) {
    return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, targets),
                           _mm256_cmpeq_epi8(bytes, others));
  };
  auto endsIn = [&](__m256i bytes, const char* at)
                    __attribute__((target("avx2"))) {
    __m256i behind =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    return _mm256_or_si256(
        _mm256_cmpeq_epi8(bytes, crs),
        _mm256_andnot_si256(_mm256_cmpeq_epi8(behind, crs),
                            _mm256_cmpeq_epi8(bytes, lfs)));
  };
  while (static_cast<size_t>(end - data) >= kStretch) {
    __m256i counts = _mm256_setzero_si256();
    for (int round = 0;
         round < kMaxRounds && static_cast<size_t>(end - data) >= kStretch;
         ++round, data += kStretch) {
      __m256i first =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
      __m256i second =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + kChunk));
      if (_mm256_movemask_epi8(
              _mm256_or_si256(wanted(first), wanted(second))) != 0) {
        // Nothing is counted yet when the first round finds it, as it
        // mostly does where tags are short.
        if (round > 0) *lineEnds += SumBytesAvx2(counts);
        for (__m256i chunk : {first, second}) {
          uint32_t hits = static_cast<uint32_t>(
              _mm256_movemask_epi8(wanted(chunk)));
          uint32_t ends = static_cast<uint32_t>(
              _mm256_movemask_epi8(endsIn(chunk, data)));
          if (hits != 0) {
            int offset = std::countr_zero(hits);
            *lineEnds += std::popcount(ends & ((1u << offset) - 1));
            return data + offset;
          }
          *lineEnds += std::popcount(ends);
          data += kChunk;
        }
      }
      counts = _mm256_sub_epi8(counts, endsIn(first, data));
      counts = _mm256_sub_epi8(counts, endsIn(second, data + kChunk));
    }
    *lineEnds += SumBytesAvx2(counts);
  }
  return FindEitherCountingPortable(data, end, target, other, lineEnds);
}

#endif

}  // namespace

ScanLevel BestScanLevel() {
#if JQT_HAVE_X86_SCANS
  static const ScanLevel level = [] {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt")) {
      return ScanLevel::kSse2;
    }
    return __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl")
               ? ScanLevel::kAvx512
               : ScanLevel::kAvx2;
  }();
  return level;
#else
  return ScanLevel::kPortable;
#endif
}

FindEitherCountingFunction FindEitherCountingAt(ScanLevel level) {
  switch (level) {
#if JQT_HAVE_X86_SCANS
    case ScanLevel::kAvx512:
    case ScanLevel::kAvx2:
      return FindEitherCountingAvx2;
    case ScanLevel::kSse2:
      return FindEitherCountingSse2;
#endif
    default:
      return FindEitherCountingPortable;
  }
}

const char* FindLineEnd(const char* data, const char* end) {
#if JQT_HAVE_X86_SCANS
  return FindLineEndSse2(data, end);
#else
  return FindLineEndPortable(data, end);
#endif
}

size_t CountLineEnds(const char* data, size_t size) {
  return CountLineEndsPortable(data, size);
}

FindEitherCountingFunction BestFindEitherCounting() {
  return FindEitherCountingAt(BestScanLevel());
}

}  // namespace jqt
