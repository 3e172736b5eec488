#include "common/separator_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/stretch_scan.h"

namespace jqt {

namespace {

using namespace stretch;

constexpr size_t kPrefetchDistance = 16 * kStretch;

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

__attribute__((flatten)) size_t ScanSse2(const char* data, size_t size,
                                         SeparatorScanState* state,
                                         int64_t* lines, int64_t* offsets) {
  return ScanPiece<CarriedFinds<Sse2Load>>(data, size, state, lines, offsets,
                                           CountBitsPlainly());
}

__attribute__((target("avx2,popcnt,bmi"), flatten)) size_t ScanAvx2(
    const char* data, size_t size, SeparatorScanState* state, int64_t* lines,
    int64_t* offsets) {
  return ScanPiece<CarriedFinds<Avx2Load>>(data, size, state, lines, offsets,
                                           CountBitsQuickly());
}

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
