#include "inserter/inserter.h"

#include "common/banner.h"
#include "common/dos_strings.h"
#include "common/library_files.h"
#include "inserter/choose.h"
#include "inserter/dupe_list.h"
#include "inserter/file_checks.h"
#include "inserter/merge.h"
#include "inserter/message_scan.h"
#include "inserter/run.h"

namespace jqt {

void PrintBanner(Run& run) {
  PrintLine(run.runtime, kBanner);
  PrintLine(run.runtime);
}

void RunInserter(Run& run) {
  Runtime& runtime = run.runtime;
  SeedRandom(run.random, runtime.platform->GetTimeOfDay());
  PrintLine(runtime);
  PrintBanner(run);
  ReadCommandLine(run);
  const RunSettings& settings = run.settings;
  // The index was there a moment ago; this catches it gone in between.
  if (!FileExists(runtime, TagIndexName(settings.libraryPath, settings.mode))) {
    FatalError(runtime, JoinText({settings.libraryPath, PrefixOf(settings.mode),
                                  ".* files not found! "}));
  }
  PrintLine(runtime, "Checking Taglines.");
  run.tagCount = CountTags(run);
  PrintLine(runtime, "Tags found.\r Loading Dupes.");
  LoadDupeList(run);
  PrintLine(runtime, "Dupes Loaded.");
  if (ChooseTag(run) != kNoMerge) MergeTag(run);
  EndProgram(runtime, 0);
}

}  // namespace jqt
