// A tag source edited after it was compiled: its index's line numbers
// point into the old text, so the run takes its tags from the source as it
// is now, as the compiler would find them there, and says so.
#ifndef JQT_INSERTER_SOURCE_CHECK_H_
#define JQT_INSERTER_SOURCE_CHECK_H_

#include <cstdint>
#include <vector>

#include "platform/platform_types.h"

namespace jqt {

struct Run;

/// The tags of a source that changed since it was compiled, found in it as
/// it is now.
struct SourceTags {
  bool stale = false;
  /// For each tag, the number of source lines before its first line, as
  /// the index records it.
  std::vector<int32_t> startLines;
  /// For each tag, where the separator line before it begins (0 for tag
  /// 0, which has none).
  std::vector<int64_t> offsets;
  /// The state of the source they were found in.
  FileStamp source;
};

/// Whether the tag source changed since its index was made: the offset
/// file's record of the source no longer matches it, or, without an
/// offset file that describes this very index, the source was modified
/// after the index.
bool SourceChangedSinceCompile(Run& run);

/// Finds the tags of the source as the compiler would, reading it once;
/// false when the source cannot be opened.
bool FindSourceTags(Run& run, SourceTags* tags);

/// Before the pick: where the source changed since it was compiled, the
/// tag count and the tags are those of the source as it is now
/// (run.sourceTags), and standard error says that JQTComp should be run.
/// The console is as in any run.
void CheckSourceIsCompiled(Run& run);

}  // namespace jqt

#endif  // JQT_INSERTER_SOURCE_CHECK_H_
