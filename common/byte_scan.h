// Fast scans over bytes in memory, for reading large text files at the
// speed of memory: counting a byte, and finding a byte while counting
// another on the way.
#ifndef JQT_COMMON_BYTE_SCAN_H_
#define JQT_COMMON_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace jqt {

/// The number of bytes equal to @a byte in [data, data + size).
size_t CountByte(const char* data, size_t size, char byte);

/// The instruction sets a scan can use; each gives the same results.
enum class ScanLevel { kPortable, kSse2, kAvx2 };

/// The best level this processor runs.
ScanLevel BestScanLevel();

/// Finds the first byte in [data, end) that is @a target or @a other, and
/// adds to @a counted the number of bytes equal to @a counter before it.
/// Returns @a end when there is none.
using FindEitherCountingFunction = const char* (*)(const char* data,
                                                    const char* end,
                                                    char target, char other,
                                                    char counter,
                                                    int64_t* counted);

/// The FindEitherCounting of BestScanLevel; fetched once by a caller that
/// searches many times.
FindEitherCountingFunction BestFindEitherCounting();

/// The FindEitherCounting of a chosen level, at most BestScanLevel; for the
/// tests, which hold every level to the portable one.
FindEitherCountingFunction FindEitherCountingAt(ScanLevel level);

}  // namespace jqt

#endif  // JQT_COMMON_BYTE_SCAN_H_
