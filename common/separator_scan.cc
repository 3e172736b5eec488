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
struct StretchMasks {
  uint64_t cr = 0;
  uint64_t lf = 0;
  uint64_t star = 0;
  uint64_t ctrlZ = 0;
};

uint64_t PortableMaskOf(const char* bytes, char wanted) {
  uint64_t mask = 0;
  for (size_t i = 0; i < kStretch; ++i) {
    mask |= bytes[i] == wanted ? uint64_t{1} << i : 0;
  }
  return mask;
}

// The masks the plain way, a byte at a time.
struct PortableLoad {
  StretchMasks Masks(const char* bytes) const {
    return StretchMasks{PortableMaskOf(bytes, kCr), PortableMaskOf(bytes, kLf),
                        PortableMaskOf(bytes, kStar),
                        PortableMaskOf(bytes, kCtrlZ)};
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

// Writes out the separator lines of one stretch, the lines beginning with
// a "*" whose bits are set in @a separators. The first is written whether
// there is one or not (the arrays keep a place for that), so that a
// stretch with none or one separator line, nearly every stretch, takes the
// same path without a branch; the rare others take a short loop.
template <typename Count>
inline size_t TakeSeparators(uint64_t separators, uint64_t ends,
                             int64_t lineEnds, int64_t offset,
                             int64_t* __restrict lines,
                             int64_t* __restrict offsets, size_t found,
                             Count count) {
  uint64_t later = separators & (separators - 1);
  uint64_t before = (separators - 1) & ~separators;  // all bits when none
  lines[found] = lineEnds + count(ends & before) + 1;
  offsets[found] = offset + std::countr_zero(separators);
  found += static_cast<size_t>(count(separators ^ later));  // 1 or 0
  for (; later != 0; later &= later - 1) {
    lines[found] = lineEnds + count(ends & ((later - 1) & ~later)) + 1;
    offsets[found] = offset + std::countr_zero(later);
    ++found;
  }
  return found;
}

// The scan of one piece, with the masks made by @a load and bits counted
// by @a count. Every stretch takes the same steps, whatever it holds: in a
// real library every other one holds a separator line or a "*" in its
// text, and a branch on that would be guessed wrong half the time. A
// Ctrl-Z ends the scan before it; the last stretch, when short, is copied
// into a stretch padded with bytes the scan ignores.
template <typename Load, typename Count>
inline size_t ScanPiece(const char* data, size_t size, SeparatorScanState* state,
                        int64_t* __restrict lines, int64_t* __restrict offsets,
                        const Load& load, Count count) {
  if (state->ended || size == 0) return 0;
  const int64_t start = state->offset;
  int64_t lineEnds = state->lineEnds;
  // The bit of the byte before the stretch: a CR there, and a CR or LF.
  uint64_t crCarry = state->last == kCr ? 1u : 0u;
  uint64_t breakCarry = state->last == kCr || state->last == kLf ? 1u : 0u;
  size_t found = 0;
  size_t taken = size;  // bytes before the Ctrl-Z, if one comes
  char padded[kStretch];
  for (size_t at = 0; at < size; at += kStretch) {
    const char* bytes = data + at;
    if (size - at < kStretch) {
      std::memset(padded, 0, sizeof padded);
      std::memcpy(padded, bytes, size - at);
      bytes = padded;
    } else {
      // Mapped file pages come from memory, not the cache: asked for well
      // ahead, they are there when the scan gets to them.
      __builtin_prefetch(bytes + kPrefetchDistance);
    }
    StretchMasks masks = load.Masks(bytes);
    // A line ends at a CR, and at an LF that no CR comes right before. A
    // line begins after either, so a "*" begins a line exactly when a CR
    // or an LF comes right before it (a "*" is no LF, so a CR before it
    // ends a line of its own).
    uint64_t ends = masks.cr | (masks.lf & ~((masks.cr << 1) | crCarry));
    uint64_t separators =
        masks.star & (((masks.cr | masks.lf) << 1) | breakCarry);
    if (masks.ctrlZ != 0) {
      uint64_t valid = (masks.ctrlZ & (~masks.ctrlZ + 1)) - 1;
      ends &= valid;
      found = TakeSeparators(separators & valid, ends, lineEnds,
                             start + static_cast<int64_t>(at), lines, offsets,
                             found, count);
      lineEnds += count(ends);
      taken = at + static_cast<size_t>(std::countr_zero(masks.ctrlZ));
      state->ended = true;
      break;
    }
    found = TakeSeparators(separators, ends, lineEnds,
                           start + static_cast<int64_t>(at), lines, offsets,
                           found, count);
    lineEnds += count(ends);  // the padding holds no line end
    crCarry = masks.cr >> 63;
    breakCarry = (masks.cr | masks.lf) >> 63;
  }
  state->lineEnds = lineEnds;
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
  StretchMasks Masks(const char* bytes) const {
    StretchMasks masks;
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
  __attribute__((target("avx2"))) StretchMasks Masks(const char* bytes) const {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    return StretchMasks{MaskOf64(low, high, crs), MaskOf64(low, high, lfs),
                        MaskOf64(low, high, stars),
                        MaskOf64(low, high, ctrlZs)};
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

// With AVX-512 a compare gives the mask of all 64 bytes at once.
struct Avx512Load {
  __m512i crs, lfs, stars, ctrlZs;
  __attribute__((target("avx512f,avx512bw"))) Avx512Load()
      : crs(_mm512_set1_epi8(kCr)),
        lfs(_mm512_set1_epi8(kLf)),
        stars(_mm512_set1_epi8(kStar)),
        ctrlZs(_mm512_set1_epi8(kCtrlZ)) {}
  __attribute__((target("avx512f,avx512bw"))) StretchMasks Masks(
      const char* bytes) const {
    __m512i chunk = _mm512_loadu_si512(bytes);
    return StretchMasks{_mm512_cmpeq_epi8_mask(chunk, crs),
                        _mm512_cmpeq_epi8_mask(chunk, lfs),
                        _mm512_cmpeq_epi8_mask(chunk, stars),
                        _mm512_cmpeq_epi8_mask(chunk, ctrlZs)};
  }
};

__attribute__((target("avx512f,avx512bw,popcnt,bmi"), flatten)) size_t
ScanAvx512(const char* data, size_t size, SeparatorScanState* state,
           int64_t* lines, int64_t* offsets) {
  return ScanPiece(data, size, state, lines, offsets, Avx512Load(),
                   CountBitsQuickly());
}

#endif

}  // namespace

size_t ScanSeparatorsAt(ScanLevel level, const char* data, size_t size,
                        SeparatorScanState* state, int64_t* lines,
                        int64_t* offsets) {
  switch (level) {
#if JQT_HAVE_X86_SCANS
    case ScanLevel::kAvx512:
      return ScanAvx512(data, size, state, lines, offsets);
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
