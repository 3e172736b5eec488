// Fast scans over bytes in memory, for reading large text files at the
// speed of memory: finding and counting line ends, and finding a byte while
// counting the line ends on the way.
//
// A line end is a CR, or an LF that does not follow a CR; an LF right after
// a CR belongs to that CR's line end. Whether the first byte of a range
// ends a line depends on the byte before it, so the scans that count read
// data[-1]: it must be readable and hold the byte before the range.
#ifndef JQT_COMMON_BYTE_SCAN_H_
#define JQT_COMMON_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace jqt {

/// The number of line ends in [data, data + size).
size_t CountLineEnds(const char* data, size_t size);

/// The first CR or LF in [data, end), or @a end when there is none.
const char* FindLineEnd(const char* data, const char* end);

/// The instruction sets the fast loops can use (AVX2 with POPCNT; AVX-512
/// with its byte compares and 64-bit multiplications); each gives the same
/// results. A loop that has nothing for a level uses the level below it.
enum class ScanLevel { kPortable, kSse2, kAvx2, kAvx512 };

/// The best level this processor runs.
ScanLevel BestScanLevel();

/// Finds the first byte in [data, end) that is @a target or @a other (no
/// CR or LF), and adds to @a lineEnds the number of line ends before it.
/// Returns @a end when there is none.
using FindEitherCountingFunction = const char* (*)(const char* data,
                                                    const char* end,
                                                    char target, char other,
                                                    int64_t* lineEnds);

/// The FindEitherCounting of BestScanLevel; fetched once by a caller that
/// searches many times.
FindEitherCountingFunction BestFindEitherCounting();

/// The FindEitherCounting of a chosen level, at most BestScanLevel; for the
/// tests, which hold every level to a plain byte-by-byte reading.
FindEitherCountingFunction FindEitherCountingAt(ScanLevel level);

}  // namespace jqt

#endif  // JQT_COMMON_BYTE_SCAN_H_
