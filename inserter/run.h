// The state of one run of the inserter: its settings, the tag count, the
// dupe list and the tag last picked, all living for the whole run.
#ifndef JQT_INSERTER_RUN_H_
#define JQT_INSERTER_RUN_H_

#include <cstdint>

#include "common/random.h"
#include "common/runtime.h"
#include "inserter/dupe_list.h"
#include "inserter/run_settings.h"

namespace jqt {

struct Run {
  Runtime runtime;
  RunSettings settings;
  RandomGenerator random;
  int32_t tagCount = 0;
  DupeList dupeList;
  CurrentTag currentTag;
};

}  // namespace jqt

#endif  // JQT_INSERTER_RUN_H_
