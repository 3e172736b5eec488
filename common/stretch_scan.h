// The pieces the bulk scans over text share, for use inside common/ only:
// the bytes they look for, and for each instruction set a way to take 64
// bytes at a time (a stretch) into bit masks, one bit a byte.
//
// A scan is a template over a Finder (what a stretch holds) and a Count
// (bits set in a mask), instantiated once per level in a function marked
// with that level's instruction sets and `flatten`, so that one loop
// serves every level and each instantiation inlines whole. What a scan
// does not use of a stretch's finds, the compiler leaves out.
//
// Every finder may read the byte before the stretch it is given; a scan
// must make sure that byte is readable and the one before in the text
// (copying a stretch into a padded block where it cannot).
#ifndef JQT_COMMON_STRETCH_SCAN_H_
#define JQT_COMMON_STRETCH_SCAN_H_

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JQT_HAVE_X86_SCANS 1
#endif

namespace jqt::stretch {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kStar = '*';
constexpr char kCtrlZ = 26;
constexpr size_t kStretch = 64;

// What a scan takes from a stretch, one bit for each byte: the line ends
// (a CR, or an LF that no CR comes right before), the separator lines (a
// "*" where a line begins, which is right after a CR or an LF: a "*" is no
// LF, so a CR before it ends a line of its own), and the Ctrl-Zs.
struct StretchFinds {
  uint64_t ends = 0;
  uint64_t separators = 0;
  uint64_t ctrlZ = 0;
};

// One bit for each of 64 bytes, for each kind of byte a scan looks for.
struct StretchMasks {
  uint64_t cr = 0;
  uint64_t lf = 0;
  uint64_t star = 0;
  uint64_t ctrlZ = 0;
};

// The finds of stretch after stretch from their masks, made by @a Load,
// with the bits of the byte before each stretch carried over from the
// one before it: it reads no byte before a stretch, and must be given
// the stretches in order.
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

inline uint64_t PortableMaskOf(const char* bytes, char wanted) {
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

#if JQT_HAVE_X86_SCANS

inline uint64_t MaskOf16(__m128i bytes, char wanted) {
  return static_cast<uint16_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted))));
}

// SSE2 is part of every x86-64 processor: this level needs no check.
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

__attribute__((target("avx2"))) inline uint64_t MaskOf64(__m256i low,
                                                         __m256i high,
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

// With AVX-512 a compare gives the bits of all 64 bytes at once, and a
// compare may be limited to the bytes another one found: the bytes before
// the stretch, loaded once more one byte back, tell which LFs end a line
// and which "*"s begin one, with nothing carried from stretch to stretch.
// It reads the byte before every stretch.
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

#endif

}  // namespace jqt::stretch

#endif  // JQT_COMMON_STRETCH_SCAN_H_
