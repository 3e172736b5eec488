#include "common/separator_scan.h"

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
constexpr char kStar = '*';
constexpr char kCtrlZ = 26;
constexpr size_t kStretch = 64;
constexpr size_t kPrefetchDistance = 16 * kStretch;

// One bit for each of 64 bytes, for each kind of byte the scan looks for.
struct Masks {
  uint64_t cr = 0;
  uint64_t lf = 0;
  uint64_t star = 0;
  uint64_t ctrlZ = 0;
};

// The masks the plain way, a byte at a time.
struct PortableLoad {
  Masks operator()(const char* bytes) const {
    Masks masks;
    for (size_t i = 0; i < kStretch; ++i) {
      uint64_t bit = uint64_t{1} << i;
      masks.cr |= bytes[i] == kCr ? bit : 0;
      masks.lf |= bytes[i] == kLf ? bit : 0;
      masks.star |= bytes[i] == kStar ? bit : 0;
      masks.ctrlZ |= bytes[i] == kCtrlZ ? bit : 0;
    }
    return masks;
  }
};

// Bits set in a mask. Baseline x86-64 has no popcount instruction, and
// the library call std::popcount makes there costs more than this.
struct CountBitsPlainly {
  int operator()(uint64_t mask) const {
    mask = mask - ((mask >> 1) & 0x5555555555555555u);
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((mask * 0x0101010101010101u) >> 56);
  }
};

// The scan's running state between stretches.
struct Carry {
  int64_t lineEnds;
  uint64_t afterCr;  // 1 when the byte before the stretch is a CR
  uint64_t afterLf;  // 1 when it is an LF
};

// Takes the bytes of one stretch whose bits are set in @a valid: counts
// its line ends and writes out the separator lines that begin in it.
template <typename Count>
inline size_t TakeStretch(const Masks& masks, uint64_t valid, int64_t offset,
                          Carry& carry, int64_t* __restrict lines,
                          int64_t* __restrict offsets, size_t found,
                          Count count) {
  uint64_t afterCr = (masks.cr << 1) | carry.afterCr;
  uint64_t afterLf = (masks.lf << 1) | carry.afterLf;
  uint64_t ends = (masks.cr | (masks.lf & ~afterCr)) & valid;
  uint64_t starts = afterLf | (afterCr & ~masks.lf);
  uint64_t separators = starts & masks.star & valid;
  while (separators != 0) {
    int bit = std::countr_zero(separators);
    lines[found] =
        carry.lineEnds + count(ends & ((uint64_t{1} << bit) - 1)) + 1;
    offsets[found] = offset + bit;
    ++found;
    separators &= separators - 1;
  }
  carry.lineEnds += count(ends);
  carry.afterCr = masks.cr >> 63;
  carry.afterLf = masks.lf >> 63;
  return found;
}

// The scan of one piece, with the masks made by @a load and bits counted
// by @a count. A Ctrl-Z ends the scan before it; the last stretch, when
// short, is copied into a stretch padded with bytes the scan ignores.
template <typename Load, typename Count>
inline size_t ScanPiece(const char* data, size_t size, SeparatorScanState* state,
                        int64_t* __restrict lines, int64_t* __restrict offsets,
                        const Load& load, Count count) {
  if (state->ended || size == 0) return 0;
  const int64_t start = state->offset;
  Carry carry{state->lineEnds, state->last == kCr ? 1u : 0u,
              state->last == kLf ? 1u : 0u};
  size_t found = 0;
  size_t taken = size;  // bytes before the Ctrl-Z, if one comes
  for (size_t at = 0; at < size; at += kStretch) {
    Masks masks;
    uint64_t valid = ~uint64_t{0};
    if (size - at >= kStretch) {
      // Mapped file pages come from memory, not the cache: asked for well
      // ahead, they are there when the scan gets to them.
      __builtin_prefetch(data + at + kPrefetchDistance);
      masks = load(data + at);
    } else {
      char padded[kStretch] = {};
      std::memcpy(padded, data + at, size - at);
      masks = load(padded);
      valid = (uint64_t{1} << (size - at)) - 1;
    }
    uint64_t ctrlZ = masks.ctrlZ & valid;
    if (ctrlZ != 0) valid = (ctrlZ & (~ctrlZ + 1)) - 1;
    found = TakeStretch(masks, valid, start + static_cast<int64_t>(at), carry,
                        lines, offsets, found, count);
    if (ctrlZ != 0) {
      taken = at + static_cast<size_t>(std::countr_zero(ctrlZ));
      state->ended = true;
      break;
    }
  }
  state->lineEnds = carry.lineEnds;
  if (taken > 0) {
    state->last = data[taken - 1];
    state->sawText = true;
  }
  state->offset = start + static_cast<int64_t>(taken);
  return found;
}

size_t ScanPortable(const char* data, size_t size, SeparatorScanState* state,
                    int64_t* lines, int64_t* offsets) {
  return ScanPiece(data, size, state, lines, offsets, PortableLoad(),
                   CountBitsPlainly());
}

#if JQT_HAVE_X86_SCANS

uint64_t MaskOf16(__m128i bytes, char wanted) {
  return static_cast<uint16_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted))));
}

struct Sse2Load {
  Masks operator()(const char* bytes) const {
    Masks masks;
    for (int i = 0; i < 4; ++i) {
      __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
      masks.cr |= MaskOf16(chunk, kCr) << (16 * i);
      masks.lf |= MaskOf16(chunk, kLf) << (16 * i);
      masks.star |= MaskOf16(chunk, kStar) << (16 * i);
      masks.ctrlZ |= MaskOf16(chunk, kCtrlZ) << (16 * i);
    }
    return masks;
  }
};

__attribute__((flatten)) size_t ScanSse2(const char* data, size_t size,
                                         SeparatorScanState* state,
                                         int64_t* lines, int64_t* offsets) {
  return ScanPiece(data, size, state, lines, offsets, Sse2Load(),
                   CountBitsPlainly());
}

__attribute__((target("avx2"))) uint64_t MaskOf64(__m256i low, __m256i high,
                                                  __m256i wanted) {
  uint64_t lowBits = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
  uint64_t highBits = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
  return lowBits | highBits << 32;
}

// The wanted bytes are set up once, in registers for the whole scan.
struct Avx2Load {
  __m256i crs, lfs, stars, ctrlZs;
  __attribute__((target("avx2"))) Avx2Load()
      : crs(_mm256_set1_epi8(kCr)),
        lfs(_mm256_set1_epi8(kLf)),
        stars(_mm256_set1_epi8(kStar)),
        ctrlZs(_mm256_set1_epi8(kCtrlZ)) {}
  __attribute__((target("avx2"))) Masks operator()(const char* bytes) const {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    return Masks{MaskOf64(low, high, crs), MaskOf64(low, high, lfs),
                 MaskOf64(low, high, stars), MaskOf64(low, high, ctrlZs)};
  }
};

// Every processor with AVX2 has the popcount instruction.
struct CountBitsQuickly {
  __attribute__((target("popcnt"))) int operator()(uint64_t mask) const {
    return __builtin_popcountll(mask);
  }
};

__attribute__((target("avx2,popcnt,bmi"), flatten)) size_t ScanAvx2(
    const char* data, size_t size, SeparatorScanState* state, int64_t* lines,
    int64_t* offsets) {
  return ScanPiece(data, size, state, lines, offsets, Avx2Load(),
                   CountBitsQuickly());
}

#endif

}  // namespace

size_t ScanSeparatorsAt(ScanLevel level, const char* data, size_t size,
                        SeparatorScanState* state, int64_t* lines,
                        int64_t* offsets) {
  switch (level) {
#if JQT_HAVE_X86_SCANS
    case ScanLevel::kAvx2:
      return ScanAvx2(data, size, state, lines, offsets);
    case ScanLevel::kSse2:
      return ScanSse2(data, size, state, lines, offsets);
#endif
    default:
      return ScanPortable(data, size, state, lines, offsets);
  }
}

size_t ScanSeparators(const char* data, size_t size, SeparatorScanState* state,
                      int64_t* lines, int64_t* offsets) {
  static const ScanLevel level = BestScanLevel();
  return ScanSeparatorsAt(level, data, size, state, lines, offsets);
}

int64_t LinesScanned(const SeparatorScanState& state) {
  bool endsWithLineEnd =
      state.sawText && (state.last == kCr || state.last == kLf);
  int64_t lines = state.lineEnds + (endsWithLineEnd ? 0 : 1);
  return lines < 1 ? 1 : lines;
}

}  // namespace jqt
