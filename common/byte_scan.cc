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

}  // namespace

size_t CountLineEnds(const char* data, size_t size, char before) {
  if (size == 0) return 0;
  size_t total = LineEndAt(data[0], before);
  // From the second byte on, the byte before lies in the data too.
  const char* at = data + 1;
  size_t rest = size - 1;
  // Counted in rounds of 32 bytes into 32 one-byte totals, at most 255
  // rounds at a time so that none overflows: a shape the compiler turns
  // into wide vector compares.
  constexpr size_t kLanes = 32;
  constexpr size_t kMaxRounds = 255;
  while (rest >= kLanes) {
    size_t rounds = std::min(rest / kLanes, kMaxRounds);
    uint8_t lanes[kLanes] = {};
    for (size_t k = 0; k < rounds; ++k) {
      const char* round = at + k * kLanes;
      const char* previous = round - 1;  // not round[j - 1]: j - 1 wraps
      for (size_t j = 0; j < kLanes; ++j) {
        lanes[j] += LineEndAt(round[j], previous[j]);
      }
    }
    for (size_t j = 0; j < kLanes; ++j) total += lanes[j];
    at += rounds * kLanes;
    rest -= rounds * kLanes;
  }
  const char* previous = at - 1;
  for (size_t i = 0; i < rest; ++i) total += LineEndAt(at[i], previous[i]);
  return total;
}

namespace {

const char* FindLineEndPortable(const char* data, const char* end) {
  while (data < end && *data != kCr && *data != kLf) ++data;
  return data;
}

#if JQT_HAVE_X86_SCANS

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

#endif

}  // namespace

ScanLevel BestScanLevel() {
#if JQT_HAVE_X86_SCANS
  static const ScanLevel level = __builtin_cpu_supports("avx2")
                                     ? ScanLevel::kAvx2
                                     : ScanLevel::kSse2;
  return level;
#else
  return ScanLevel::kPortable;
#endif
}

const char* FindLineEnd(const char* data, const char* end) {
#if JQT_HAVE_X86_SCANS
  return FindLineEndSse2(data, end);
#else
  return FindLineEndPortable(data, end);
#endif
}

}  // namespace jqt
