#include "common/separator_scan.h"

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
constexpr char kStar = '*';
constexpr char kCtrlZ = 26;
constexpr size_t kStretch = 64;
constexpr size_t kPrefetchDistance = 16 * kStretch;

// What the scan takes from a stretch of 64 bytes, one bit for each byte:
// the line ends (a CR, or an LF that no CR comes right before), the
// separator lines (a "*" where a line begins, which is right after a CR or
// an LF: a "*" is no LF, so a CR before it ends a line of its own), and
// the Ctrl-Zs.
struct StretchFinds {
  uint64_t ends = 0;
  uint64_t separators = 0;
  uint64_t ctrlZ = 0;
};

// One bit for each of 64 bytes, for each kind of byte the scan looks for.
struct StretchMasks {
  uint64_t cr = 0;
  uint64_t lf = 0;
  uint64_t star = 0;
  uint64_t ctrlZ = 0;
};

// The finds of stretch after stretch from their masks, made by @a Load,
// with the bits of the byte before each stretch carried over from the
// one before it.
template <typename Load>
struct CarriedFinds {
  Load load;
  uint64_t crCarry;     // the byte before is a CR
  uint64_t breakCarry;  // the byte before is a CR or an LF
  explicit CarriedFinds(char before)
      : crCarry(before == kCr ? 1u : 0u),
        breakCarry(before == kCr || before == kLf ? 1u : 0u) {}
  StretchFinds Find(const char* bytes) {
    StretchMasks masks = load.Masks(bytes);
    uint64_t breaks = masks.cr | masks.lf;
    StretchFinds finds{masks.cr | (masks.lf & ~((masks.cr << 1) | crCarry)),
                       masks.star & ((breaks << 1) | breakCarry), masks.ctrlZ};
    crCarry = masks.cr >> 63;
    breakCarry = breaks >> 63;
    return finds;
  }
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

// Writes out the separator lines of one stretch, whose bits are set in
// @a separators. The first is written whether there is one or not (the
// arrays keep a place for that), so that a stretch with none or one, nearly
// every stretch, takes the same path without a branch: in a real library
// every third stretch or so holds one, and a branch on that would be
// guessed wrong all the time. The rare others take a short loop.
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
  // 1 or 0, counted rather than tested: the compiler would branch on a
  // test.
  found += static_cast<size_t>(count(separators ^ later));
  for (; later != 0; later &= later - 1) {
    lines[found] = lineEnds + count(ends & ((later - 1) & ~later)) + 1;
    offsets[found] = offset + std::countr_zero(later);
    ++found;
  }
  return found;
}

// The scan of one piece, with the finds of each stretch made by a
// @a Finder and bits counted by @a count. A finder may read the byte
// before a stretch; the first stretch of the piece and its last, when
// short, are copied into a stretch with that byte before it, the last
// padded with bytes the scan ignores. A Ctrl-Z ends the scan before it.
template <typename Finder, typename Count>
inline size_t ScanPiece(const char* data, size_t size,
                        SeparatorScanState* state, int64_t* __restrict lines,
                        int64_t* __restrict offsets, Count count) {
  if (state->ended || size == 0) return 0;
  Finder finder(state->last);
  const int64_t start = state->offset;
  const char last = state->last;
  int64_t lineEnds = state->lineEnds;
  size_t found = 0;
  size_t taken = size;  // bytes before the Ctrl-Z, if one comes
  // Takes the finds of the stretch from the piece's byte @a at on; false
  // once a Ctrl-Z has ended the file.
  auto take = [&](const StretchFinds& finds, size_t at) {
    int64_t offset = start + static_cast<int64_t>(at);
    if (finds.ctrlZ != 0) {
      uint64_t before = (finds.ctrlZ & (~finds.ctrlZ + 1)) - 1;
      found = TakeSeparators(finds.separators & before, finds.ends & before,
                             lineEnds, offset, lines, offsets, found, count);
      lineEnds += count(finds.ends & before);
      taken = at + static_cast<size_t>(std::countr_zero(finds.ctrlZ));
      return false;
    }
    found = TakeSeparators(finds.separators, finds.ends, lineEnds, offset,
                           lines, offsets, found, count);
    lineEnds += count(finds.ends);  // the padding holds no line end
    return true;
  };
  auto takeCopy = [&](size_t at) {
    char copy[kStretch + 1] = {};
    copy[0] = at == 0 ? last : data[at - 1];
    std::memcpy(copy + 1, data + at, std::min(kStretch, size - at));
    return take(finder.Find(copy + 1), at);
  };
  bool going = takeCopy(0);
  size_t at = kStretch;
  if (going) {
    // The stretches between, in a loop of their own: the common case, it
    // holds no Ctrl-Z.
    for (; at + kStretch <= size; at += kStretch) {
      // Mapped file pages come from memory, not the cache: asked for well
      // ahead, they are there when the scan gets to them.
      __builtin_prefetch(data + at + kPrefetchDistance);
      StretchFinds finds = finder.Find(data + at);
      if (finds.ctrlZ != 0) {
        going = take(finds, at);
        break;
      }
      found = TakeSeparators(finds.separators, finds.ends, lineEnds,
                             start + static_cast<int64_t>(at), lines, offsets,
                             found, count);
      lineEnds += count(finds.ends);
    }
    if (going && at < size) going = takeCopy(at);
  }
  state->ended = !going;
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
  return ScanPiece<CarriedFinds<PortableLoad>>(data, size, state, lines,
                                               offsets, CountBitsPlainly());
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
  return ScanPiece<CarriedFinds<Sse2Load>>(data, size, state, lines, offsets,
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
  return ScanPiece<CarriedFinds<Avx2Load>>(data, size, state, lines, offsets,
                                           CountBitsQuickly());
}

// With AVX-512 a compare gives the bits of all 64 bytes at once, and a
// compare may be limited to the bytes another one found: the bytes before
// the stretch, loaded once more one byte back, tell which LFs end a line
// and which "*"s begin one, with nothing carried from stretch to stretch.
struct Avx512Finds {
  __m512i crs, lfs, stars, ctrlZs;
  __attribute__((target("avx512f,avx512bw"))) explicit Avx512Finds(char)
      : crs(_mm512_set1_epi8(kCr)),
        lfs(_mm512_set1_epi8(kLf)),
        stars(_mm512_set1_epi8(kStar)),
        ctrlZs(_mm512_set1_epi8(kCtrlZ)) {}
  __attribute__((target("avx512f,avx512bw"))) StretchFinds Find(
      const char* bytes) const {
    __m512i chunk = _mm512_loadu_si512(bytes);
    __m512i before = _mm512_loadu_si512(bytes - 1);
    __mmask64 crBefore = _mm512_cmpeq_epi8_mask(before, crs);
    __mmask64 breakBefore =
        _mm512_mask_cmpeq_epi8_mask(~crBefore, before, lfs) | crBefore;
    __mmask64 ends = _mm512_cmpeq_epi8_mask(chunk, crs) |
                     _mm512_mask_cmpeq_epi8_mask(~crBefore, chunk, lfs);
    return StretchFinds{ends,
                        _mm512_mask_cmpeq_epi8_mask(breakBefore, chunk, stars),
                        _mm512_cmpeq_epi8_mask(chunk, ctrlZs)};
  }
};

__attribute__((target("avx512f,avx512bw,popcnt,bmi"), flatten)) size_t
ScanAvx512(const char* data, size_t size, SeparatorScanState* state,
           int64_t* lines, int64_t* offsets) {
  return ScanPiece<Avx512Finds>(data, size, state, lines, offsets,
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
