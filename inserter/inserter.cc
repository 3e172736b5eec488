#include "inserter/inserter.h"

#include <optional>
#include <string>
#include <vector>

#include "common/banner.h"
#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/work_files.h"
#include "inserter/choose.h"
#include "inserter/dupe_list.h"
#include "inserter/file_checks.h"
#include "inserter/filter.h"
#include "inserter/merge.h"
#include "inserter/message_scan.h"
#include "inserter/run.h"
#include "inserter/run_settings.h"
#include "inserter/source_check.h"

namespace jqt {

void PrintBanner(Run& run) {
  PrintLine(run.runtime, kBanner);
  PrintLine(run.runtime);
}

namespace {

// Runs that share the current directory (the scratch and backup files),
// the library (the dupe list) or the message's directory (the merge's
// temporary) take turns. The user's own dupe files of the library are
// locked once the run knows it keeps its list there (LoadDupeList).
void TakeRunLocks(Run& run) {
  const RunSettings& settings = run.settings;
  StoredName message;
  (void)run.runtime.fileSystem->ResolveName(settings.messageFile, &message);
  std::vector<std::string> names = {
      std::string(kScratchTagFile),
      TagIndexName(settings.libraryPath, settings.mode),
      std::string(std::string_view(message))};
  LockDirectoriesOf(run.runtime, names);
}

// A message that is one of the run's own work files would be overwritten
// or erased by the run: it is refused before anything changes.
void CheckMessageIsNoWorkFile(Run& run) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  const std::string& message = run.settings.messageFile;
  StoredName stored;
  (void)fileSystem.ResolveName(message, &stored);
  // A second name of one of them does no harm: the run only ever removes
  // such a name and makes a new file under it. A name drawn for a file the
  // programs make for themselves is refused wherever it stands: a run that
  // makes one there would take the message for a killed run's leftover.
  // Nor is the message ever a directory's lock file: the merge would put a
  // new file under its name, and runs waiting on the old one would go on
  // beside the runs that lock the new one.
  std::string leaf = fileSystem.LeafOf(stored);
  // The message as just resolved, which is what the merge replaces; the
  // work file names are resolved where they stand.
  std::string_view resolved(stored);
  if (fileSystem.IsSameDirectoryEntry(resolved, kBackupFile) ||
      fileSystem.IsSameDirectoryEntry(resolved, kScratchTagFile) ||
      !WorkFilePatternOf(leaf).empty() || IsLockFileName(leaf)) {
    FatalError(run.runtime, JoinText({message, " is a work file of JQT!"}));
  }
}

}  // namespace

void RunInserter(Run& run) {
  Runtime& runtime = run.runtime;
  SeedRandom(run.random, runtime.process->GetTimeOfDay());
  PrintLine(runtime);
  PrintBanner(run);
  PrintLine(runtime, FormatSummaryLine(run.settings));
  // From here on a filter run works in a directory of its own, on its copy
  // of standard input.
  if (run.settings.filter) StartFilterRun(run);
  CheckStartupFiles(run);
  const RunSettings& settings = run.settings;
  TakeRunLocks(run);
  CheckMessageIsNoWorkFile(run);
  // The index was there a moment ago; this catches it gone in between.
  // Opened here for the whole run.
  if (!OpenTagIndex(run)) {
    FatalError(runtime, JoinText({settings.libraryPath, PrefixOf(settings.mode),
                                  ".* files not found! "}));
  }
  PrintLine(runtime, "Checking Taglines.");
  run.tagCount = CountTags(run);
  // An index compiled from another text than the source holds now would
  // point into the middle of tags: the tags then come from the text.
  CheckSourceIsCompiled(run);
  PrintLine(runtime, "Tags found.\r Loading Dupes.");
  LoadDupeList(run);
  PrintLine(runtime, "Dupes Loaded.");
  CheckRunNamesFit(run);
  std::optional<RenderedTag> accepted = ChooseTag(run);
  // The tag is read out: the library's files are done with.
  CloseLibraryFiles(run);
  if (accepted) MergeTag(run, *accepted);
  EndProgram(runtime, 0);
}

}  // namespace jqt
