/*
 * Tries a leaf against each temporary-file pattern in turn; the first that fits is returned, else
 * an empty view.
 */
#include "common/work_files.h"

#include "platform/platform_types.h"

namespace jqt {

std::string_view WorkFilePatternOf(std::string_view leaf) {
  for (std::string_view pattern :
       {kMergeTempPattern, kDupeTempPattern, kOffsetsTempPattern,
        kIndexTempPattern, kSourceTempPattern}) {
    if (IsFreshName(pattern, leaf, true)) return pattern;
  }
  return {};
}

}  // namespace jqt
