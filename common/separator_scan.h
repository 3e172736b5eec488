// Finding the separator lines of a tag source in bulk, without reading it
// line by line: the compiler's scan, at the speed of memory.
//
// The bytes are taken 64 at a time into bit masks of their CRs, LFs, "*"s
// and Ctrl-Zs. From the masks of a stretch and the byte before it come, in
// a few instructions and without a branch per byte, the line ends (a CR,
// or an LF that does not follow a CR) and the line starts (after an LF, or
// after a CR that no LF follows); a separator line is a line start holding
// a "*". A "*" inside a line costs nothing more than any other byte.
//
// A source is scanned in pieces, one call a piece, with a state carried
// from each to the next; a piece may end anywhere, even inside a CR LF.
#ifndef JQT_COMMON_SEPARATOR_SCAN_H_
#define JQT_COMMON_SEPARATOR_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "common/byte_scan.h"

namespace jqt {

/// What a scan carries from one piece to the next. It starts as at the
/// start of a line, as if after an LF.
struct SeparatorScanState {
  int64_t lineEnds = 0;  // line ends before the next piece
  int64_t offset = 0;    // where in the file the next piece begins
  char last = '\n';      // the byte before the next piece
  bool sawText = false;  // some byte came before the next piece
  bool ended = false;    // a Ctrl-Z has ended the file
};

/// The places the output arrays of a call need for a piece of @a size
/// bytes: the most separator lines it can hold (each needs its "*" and a
/// line end before it), and one the scan may write past the last of them.
constexpr size_t SeparatorCapacity(size_t size) { return size / 2 + 2; }

/// Scans the next piece of the file, @a size bytes at @a data (nothing
/// once a Ctrl-Z has ended the file). For every separator line that begins
/// in it, writes its line number (counted from 1 at the scan's start) to
/// @a lines and the byte offset where it begins to @a offsets. Returns how
/// many it wrote.
size_t ScanSeparators(const char* data, size_t size, SeparatorScanState* state,
                      int64_t* lines, int64_t* offsets);

/// The same scan at a chosen level, at most BestScanLevel; for the tests,
/// which hold every level to the portable one.
size_t ScanSeparatorsAt(ScanLevel level, const char* data, size_t size,
                        SeparatorScanState* state, int64_t* lines,
                        int64_t* offsets);

/// The number of lines that reading the scanned text line by line reads:
/// one more after the last line end when text follows it, and at least one.
int64_t LinesScanned(const SeparatorScanState& state);

}  // namespace jqt

#endif  // JQT_COMMON_SEPARATOR_SCAN_H_
