#include "common/name_checks.h"

#include "common/dos_strings.h"
#include "common/sites.h"
#include "common/tag_offsets.h"

namespace jqt {

namespace {

// A dupe file's name keeps at most three digits of the list length, so
// one of 999 is as long as any.
constexpr uint32_t kLongestListLength = 999;

}  // namespace

void CheckNameFits(Runtime& runtime, std::string_view name, NameKind kind,
                   Site site) {
  CheckIo(runtime, runtime.fileSystem->CheckNameFits(name, kind),
          SiteOf(site, FileOp::kOpen));
}

void CheckCompilerNamesFit(Runtime& runtime, std::string_view libraryPath,
                           TagMode mode) {
  CheckNameFits(runtime, TagIndexName(libraryPath, mode), NameKind::kComposed,
                sites::kCompilerIndex);
  CheckNameFits(runtime, DupeFileName(libraryPath, mode, kLongestListLength),
                NameKind::kComposed, sites::kCompilerDupes);
  CheckNameFits(runtime, TagOffsetsName(libraryPath, mode), NameKind::kComposed,
                sites::kCompilerOffsets);
  CheckNameFits(runtime, JoinName({libraryPath, kOffsetsTempPattern}),
                NameKind::kComposed, sites::kCompilerOffsets);
}

}  // namespace jqt
