// The state of one run of the inserter: its settings, the tag count, the
// dupe list and the tag last picked, all living for the whole run.
#ifndef JQT_INSERTER_RUN_H_
#define JQT_INSERTER_RUN_H_

#include <cstdint>

#include "common/random.h"
#include "common/runtime.h"
#include "inserter/dupe_list.h"
#include "inserter/run_settings.h"
#include "inserter/source_check.h"

namespace jqt {

/// Where the first rendering of a tag found its text in the source, so
/// that the next rendering of the same tag reads on from there.
struct TagPlace {
  bool known = false;
  int32_t number = 0;
  int32_t startLine = 0;
  int64_t offset = 0;  // of the tag's first line
  FileStamp source;    // the state of the source it holds for
};

struct Run {
  Runtime runtime;
  RunSettings settings;
  RandomGenerator random;
  int32_t tagCount = 0;
  DupeList dupeList;
  CurrentTag currentTag;
  TagPlace tagPlace;
  /// The tags of a source edited since its compile, found in it as it is
  /// now; unused while the index fits the source.
  SourceTags sourceTags;
  /// The scratch tag file the rendering wrote, kept open for the merge to
  /// read back through: its name stands in the current directory, where
  /// someone else may put another file under it meanwhile.
  FileId scratchFile = kNoFile;
};

}  // namespace jqt

#endif  // JQT_INSERTER_RUN_H_
