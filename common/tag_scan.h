// The tags of a tag source found in bulk, as the compiler numbers them in
// the index and as the inserter finds them in a source edited since its
// compile: every separator line but the file's last begins a tag.
//
// The source is mapped window by window where it can be, and read through
// its reader's buffer where it cannot. A large window is cut into parts
// that several threads scan at once; what they find is handed on part by
// part in the file's order, so that the caller sees the same tags, in the
// same pieces of work, as from a scan on one thread.
#ifndef JQT_COMMON_TAG_SCAN_H_
#define JQT_COMMON_TAG_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/text_file.h"

namespace jqt {

/// Takes the tags found in one stretch of the source, in the file's order:
/// @a count of them, for each the line number of the separator line before
/// it in @a lines and where that line begins in @a offsets. @a linesScanned
/// is the number of lines read by the end of the stretch, given before any
/// of its tags, so that a caller that cannot number that many can stop
/// first. Called with no tags too.
using TakeTagStarts =
    std::function<void(int64_t linesScanned, const int64_t* lines,
                       const int64_t* offsets, size_t count)>;

/// Ways into the scan for the tests; the defaults are the program's.
struct TagScanSeams {
  /// The threads that scan a large window; 0 lets the scan choose, 1 keeps
  /// it on the calling thread.
  size_t threads = 0;
  /// The bytes a thread scans at a time; 0 for the program's choice.
  size_t partSize = 0;
  /// Windows of at least this many bytes are scanned on several threads;
  /// 0 for the program's choice.
  size_t threadedFrom = 0;
  /// Called on a scanning thread before it scans part @a part (counted
  /// from 0 over the whole scan) and once it is done: a test holds a part
  /// back this way, so that later ones finish first.
  std::function<void(size_t part)> beforePart;
  std::function<void(size_t part)> afterPart;
};

struct TagScanResult {
  int64_t separatorCount = 0;  // every separator line, the last included
  int64_t linesScanned = 0;    // as LinesScanned counts them
};

/// Scans the source that @a source has open, from its first line on (past
/// a byte-order mark that it drops) to its end or a Ctrl-Z, as if
/// @a linesBefore lines of text, each ended by an LF, came before it, and
/// hands every separator line but the file's last to @a take. A failure
/// ends the run at the reader's site.
TagScanResult ScanTagStarts(TextReader& source, int64_t linesBefore,
                            const TakeTagStarts& take,
                            const TagScanSeams& seams = {});

}  // namespace jqt

#endif  // JQT_COMMON_TAG_SCAN_H_
