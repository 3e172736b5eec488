// Whether the names a run will make can be made at all. A name longer than
// the system takes fails only where it is used, which may be long after
// the run has begun to change files; the programs test their names first,
// so that such a run ends before anything is changed.
#ifndef JQT_COMMON_NAME_CHECKS_H_
#define JQT_COMMON_NAME_CHECKS_H_

#include <string_view>

#include "common/library_files.h"
#include "common/runtime.h"

namespace jqt {

/// Ends the run as the opening at @a site would end it (code 3, path not
/// found, with the name in the diagnostic) when @a name is too long for
/// the system to take.
void CheckNameFits(Runtime& runtime, std::string_view name, NameKind kind,
                   Site site);

/// Ends the run unless every name the compiler writes in the library at
/// @a libraryPath fits: the tag index, the dupe file in the longest form
/// its name can take (the list length is known only once the index is
/// written), the offset file and the offset file's temporary.
void CheckCompilerNamesFit(Runtime& runtime, std::string_view libraryPath,
                           TagMode mode);

}  // namespace jqt

#endif  // JQT_COMMON_NAME_CHECKS_H_
