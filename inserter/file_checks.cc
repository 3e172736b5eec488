#include "inserter/file_checks.h"

#include <vector>

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/name_checks.h"
#include "common/sites.h"
#include "inserter/merge.h"
#include "inserter/render.h"
#include "inserter/run.h"

namespace jqt {

void CheckStartupFiles(Run& run) {
  const RunSettings& settings = run.settings;
  // All three are tested before anything is written.
  std::vector<std::string> names = {
      TagIndexName(settings.libraryPath, settings.mode),
      TagSourceName(settings.libraryPath, settings.mode),
      settings.messageFile,
  };
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (!FileExists(run.runtime, name)) missing.push_back(name);
  }
  if (missing.empty()) return;
  PrintLine(run.runtime,
            "File Error! The following files have not been found.");
  for (const std::string& name : missing) PrintLine(run.runtime, name);
  EndProgram(run.runtime, kMissingFilesExitCode);
}

void CheckRunNamesFit(Run& run) {
  Runtime& runtime = run.runtime;
  const RunSettings& settings = run.settings;
  // Each is reported where the file would have been made, as it would be
  // reported there.
  CheckNameFits(runtime, kScratchTagFile, NameKind::kWorkFile,
                sites::kRenderScratch);
  if (settings.outputOnly) return;
  CheckNameFits(runtime, kBackupFile, NameKind::kComposed, sites::kMakeBackup);
  StoredName message;
  runtime.platform->ResolveName(settings.messageFile, &message);
  CheckNameFits(runtime,
                runtime.platform->StoredNameBeside(message, kMergeTempPattern),
                NameKind::kComposed, sites::kNewMessage);
  if (run.dupeList.entries.empty()) return;
  CheckNameFits(runtime, JoinName({settings.libraryPath, kDupeTempPattern}),
                NameKind::kComposed, sites::kNewDupes);
}

bool FileExists(Runtime& runtime, std::string_view name) {
  return !name.empty() && runtime.platform->ProbeFile(name) == kDosOk;
}

void CheckOpenFileIs(Runtime& runtime, FileId file, const FileStamp& made,
                     std::string_view name, Site site) {
  Platform& platform = *runtime.platform;
  FileStamp opened;
  CheckIo(runtime, platform.GetFileStamp(file, &opened),
          SiteOf(site, FileOp::kSize));
  if (IsSameFileStamp(opened, made)) return;
  FailIoTelling(runtime, kDosAccessDenied, SiteOf(site, FileOp::kOpen),
                JoinText({platform.SystemName(name, NameKind::kComposed),
                          ": not the file this run made there (replaced"
                          " meanwhile)"}));
}

void EraseFileOrEnd(Runtime& runtime, std::string_view name, Site site) {
  FileId file = kNoFile;
  CheckIo(runtime, runtime.platform->OpenForReading(name, &file),
          SiteOf(site, FileOp::kOpen));
  CheckIo(runtime, runtime.platform->CloseFile(file),
          SiteOf(site, FileOp::kClose));
  CheckIo(runtime, runtime.platform->EraseFile(name),
          SiteOf(site, FileOp::kErase));
}

void FatalError(Runtime& runtime, std::string_view text) {
  PrintLine(runtime, JoinText({"\a\a", text, "\a\a"}));
  EndProgram(runtime, kFatalExitCode);
}

void NoteMessageLeft(Runtime& runtime, std::string_view message,
                     std::string_view why) {
  NoteMessageUntagged(runtime, message, why, "left as it was");
}

void NoteMessageUntagged(Runtime& runtime, std::string_view message,
                         std::string_view why, std::string_view outcome) {
  runtime.platform->WriteDiagnostic(
      JoinText({message, ": ", why, ", ", outcome}));
}

}  // namespace jqt
