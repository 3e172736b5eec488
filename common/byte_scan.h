// Fast scans over bytes in memory, for reading large text files at the
// speed of memory: finding a line end, and counting the line ends up to
// the Ctrl-Z that ends a text.
//
// A line end is a CR, or an LF that does not follow a CR; an LF right after
// a CR belongs to that CR's line end. Whether the first byte of a range
// ends a line depends on the byte before it, so the count reads data[-1]:
// it must be readable and hold the byte before the range.
#ifndef JQT_COMMON_BYTE_SCAN_H_
#define JQT_COMMON_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jqt {

/// The first CR or LF in [data, end), or @a end when there is none.
const char* FindLineEnd(const char* data, const char* end);

/// The instruction sets the fast loops can use (AVX2 with POPCNT; AVX-512
/// with its byte compares and 64-bit multiplications); each gives the same
/// results. A loop that has nothing for a level uses the level below it.
enum class ScanLevel { kPortable, kSse2, kAvx2, kAvx512 };

/// The best level this processor runs.
ScanLevel BestScanLevel();

/// Every level this processor runs, the portable one first: the levels a
/// test holds to the plain reading.
std::vector<ScanLevel> RunnableScanLevels();

/// Finds the first Ctrl-Z in [data, end), or @a end when there is none,
/// and sets @a lineEnds to the number of line ends before it.
const char* CountLineEndsToCtrlZ(const char* data, const char* end,
                                 int64_t* lineEnds);

/// The same at a chosen level, at most BestScanLevel; for the tests, which
/// hold every level to a plain byte-by-byte reading.
const char* CountLineEndsToCtrlZAt(ScanLevel level, const char* data,
                                   const char* end, int64_t* lineEnds);

}  // namespace jqt

#endif  // JQT_COMMON_BYTE_SCAN_H_
