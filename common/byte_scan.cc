#include "common/byte_scan.h"

#include <bit>
#include <cstring>

#include "common/stretch_scan.h"

namespace jqt {

namespace {

using namespace stretch;

// The line ends of stretch after stretch, with the finds of each made by
// a @a Finder and bits counted by @a count, up to the first Ctrl-Z. The
// stretches are read where they lie, the byte before the range included;
// a short last one is copied into a stretch with its byte before it,
// padded with zero bytes, which are neither line ends nor Ctrl-Zs.
template <typename Finder, typename Count>
inline const char* CountToCtrlZ(const char* data, const char* end,
                                int64_t* lineEnds, Count count) {
  Finder finder(data[-1]);
  const size_t size = static_cast<size_t>(end - data);
  int64_t ends = 0;
  // Adds the ends of a stretch at @a at before its first Ctrl-Z, if any;
  // returns the Ctrl-Z, or nothing when the stretch holds none.
  auto take = [&](const StretchFinds& finds, size_t at) -> const char* {
    if (finds.ctrlZ == 0) {
      ends += count(finds.ends);
      return nullptr;
    }
    uint64_t before = (finds.ctrlZ & (~finds.ctrlZ + 1)) - 1;
    ends += count(finds.ends & before);
    return data + at + std::countr_zero(finds.ctrlZ);
  };
  const char* ctrlZ = nullptr;
  size_t at = 0;
  for (; at + kStretch <= size && ctrlZ == nullptr; at += kStretch) {
    ctrlZ = take(finder.Find(data + at), at);
  }
  if (ctrlZ == nullptr && at < size) {
    char copy[kStretch + 1] = {};
    copy[0] = data[static_cast<ptrdiff_t>(at) - 1];
    std::memcpy(copy + 1, data + at, size - at);
    ctrlZ = take(finder.Find(copy + 1), at);
  }
  *lineEnds = ends;
  return ctrlZ == nullptr ? end : ctrlZ;
}

const char* CountPortable(const char* data, const char* end,
                          int64_t* lineEnds) {
  return CountToCtrlZ<CarriedFinds<PortableLoad>>(data, end, lineEnds,
                                                  CountBitsPlainly());
}

const char* FindLineEndPortable(const char* data, const char* end) {
  while (data < end && *data != kCr && *data != kLf) ++data;
  return data;
}

#if JQT_HAVE_X86_SCANS

// SSE2 is part of every x86-64 processor, so this needs no dispatch. Lines
// are short: a chunk of 16 bytes at a time finds most line ends in the
// first or second.
const char* FindLineEndSse2(const char* data, const char* end) {
  const __m128i crs = _mm_set1_epi8(kCr);
  const __m128i lfs = _mm_set1_epi8(kLf);
  constexpr size_t kChunk = 16;
  while (static_cast<size_t>(end - data) >= kChunk) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, crs), _mm_cmpeq_epi8(bytes, lfs))));
    if (hits != 0) return data + std::countr_zero(hits);
    data += kChunk;
  }
  return FindLineEndPortable(data, end);
}

__attribute__((flatten)) const char* CountSse2(const char* data,
                                               const char* end,
                                               int64_t* lineEnds) {
  return CountToCtrlZ<CarriedFinds<Sse2Load>>(data, end, lineEnds,
                                              CountBitsPlainly());
}

__attribute__((target("avx2,popcnt,bmi"), flatten)) const char* CountAvx2(
    const char* data, const char* end, int64_t* lineEnds) {
  return CountToCtrlZ<CarriedFinds<Avx2Load>>(data, end, lineEnds,
                                              CountBitsQuickly());
}

__attribute__((target("avx512f,avx512bw,popcnt,bmi"), flatten)) const char*
CountAvx512(const char* data, const char* end, int64_t* lineEnds) {
  return CountToCtrlZ<Avx512Finds>(data, end, lineEnds, CountBitsQuickly());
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

std::vector<ScanLevel> RunnableScanLevels() {
  std::vector<ScanLevel> levels = {ScanLevel::kPortable};
  for (ScanLevel level :
       {ScanLevel::kSse2, ScanLevel::kAvx2, ScanLevel::kAvx512}) {
    if (BestScanLevel() >= level) levels.push_back(level);
  }
  return levels;
}

const char* FindLineEnd(const char* data, const char* end) {
#if JQT_HAVE_X86_SCANS
  return FindLineEndSse2(data, end);
#else
  return FindLineEndPortable(data, end);
#endif
}

const char* CountLineEndsToCtrlZAt(ScanLevel level, const char* data,
                                   const char* end, int64_t* lineEnds) {
  switch (level) {
#if JQT_HAVE_X86_SCANS
    case ScanLevel::kAvx512:
      return CountAvx512(data, end, lineEnds);
    case ScanLevel::kAvx2:
      return CountAvx2(data, end, lineEnds);
    case ScanLevel::kSse2:
      return CountSse2(data, end, lineEnds);
#endif
    default:
      return CountPortable(data, end, lineEnds);
  }
}

const char* CountLineEndsToCtrlZ(const char* data, const char* end,
                                 int64_t* lineEnds) {
  static const ScanLevel level = BestScanLevel();
  return CountLineEndsToCtrlZAt(level, data, end, lineEnds);
}

}  // namespace jqt
