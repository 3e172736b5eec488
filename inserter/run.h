// The state of one run of the inserter: its settings, the tag count and
// the dupe list, all living for the whole run. What each step makes for
// the next (the tag picked, its rendering) is handed on by the steps.
#ifndef JQT_INSERTER_RUN_H_
#define JQT_INSERTER_RUN_H_

#include <cstdint>

#include "common/random.h"
#include "common/record_file.h"
#include "common/runtime.h"
#include "common/tag_offsets.h"
#include "inserter/dupe_list.h"
#include "inserter/run_settings.h"
#include "inserter/source_check.h"

namespace jqt {

struct Run {
  Runtime runtime;
  RunSettings settings;
  RandomGenerator random;
  int32_t tagCount = 0;
  DupeList dupeList;
  /// The tag index, opened to count its tags and kept open for the picks
  /// and the offset file's check: every record comes from the one file.
  RecordFile index;
  /// The index's stamp, taken once it is open (where indexStamped).
  FileStamp indexStamp;
  bool indexStamped = false;
  /// The library's offset file with its header, held open from the source
  /// check on where there is one.
  OpenTagOffsets offsets;
  /// The tags of a source edited since its compile, found in it as it is
  /// now; unused while the index fits the source.
  SourceTags sourceTags;
};

}  // namespace jqt

#endif  // JQT_INSERTER_RUN_H_
