/*
 * Stops an inserter run whose files are missing or could not be replaced, and holds the small file
 * operations that the other steps share. Everything is reached through Run: its runtime gives the
 * file system and the process, its settings name the library and the message. RunInserter calls
 * CheckStartupFiles early, but CheckRunNamesFit only after LoadDupeList, since that check reads
 * the loaded list. Failures travel as IoResult codes, which CheckIo and the Fail calls report at a
 * site, whereas EraseHeldFile gives up quietly.
 */
#include "inserter/file_checks.h"

#include <vector>

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/name_checks.h"
#include "common/sites.h"
#include "common/work_files.h"
#include "inserter/run.h"

namespace jqt {

namespace {

// The line standard error gets for a file the start-up check did not find:
// the path as the file system has it and the system's reason, and, for a
// missing tag index whose source is there, how to make the index.
std::string TellMissingFile(Run& run, const std::string& name,
                            const IoResult& failure) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  Process& process = *run.runtime.process;
  // An empty name has no path to show and was never probed, so it gets its own text before any
  // path is built.
  if (name.empty()) return "no message file named";
  std::string path = fileSystem.SystemName(name, NameKind::kComposed);
  std::string told = process.DescribeFailure(failure);
  // The reason may already open with the path, which must not appear twice. With path "a/b", "a/b:
  // gone" stays as it is and "gone" becomes "a/b: gone". The colon is part of the comparison, so
  // "a/bc: gone" does not count as a match.
  if (told.compare(0, path.size() + 1, path + ":") != 0) {
    told = JoinText({path, ": ", told});
  }
  const RunSettings& settings = run.settings;
  // The hint needs both conditions: without the tag source there would be nothing to make the
  // index from.
  if (name == TagIndexName(settings.libraryPath, settings.mode) &&
      FileExists(*run.runtime.fileSystem,
                 TagSourceName(settings.libraryPath, settings.mode))) {
    told += " (run JQTComp to make it)";
  }
  return told;
}

}  // namespace

void CheckStartupFiles(Run& run) {
  const RunSettings& settings = run.settings;
  // All three are tested before anything is written.
  std::vector<std::string> names = {
      TagIndexName(settings.libraryPath, settings.mode),
      TagSourceName(settings.libraryPath, settings.mode),
      settings.messageFile,
  };
  // Both lists grow together, one entry per missing file: the names as the program spells them for
  // the console, and the explained lines for standard error.
  std::vector<std::string> missing;
  std::vector<std::string> told;
  for (const std::string& name : names) {
    // An empty name is never handed to ProbeFile; it counts as not found and so still ends the
    // run.
    IoResult code = name.empty() ? IoResult(kDosFileNotFound)
                                 : run.runtime.fileSystem->ProbeFile(name);
    if (code.ok()) continue;
    missing.push_back(name);
    told.push_back(TellMissingFile(run, name, code));
  }
  if (missing.empty()) return;
  PrintLine(run.runtime,
            "File Error! The following files have not been found.");
  for (const std::string& name : missing) PrintLine(run.runtime, name);
  for (const std::string& line : told) {
    run.runtime.process->WriteDiagnostic(line);
  }
  EndProgram(run.runtime, kMissingFilesExitCode);
}

void CheckRunNamesFit(Run& run) {
  Runtime& runtime = run.runtime;
  const RunSettings& settings = run.settings;
  // Each is reported where the file would have been made, as it would be
  // reported there.
  CheckNameFits(runtime, kScratchTagFile, NameKind::kWorkFile,
                sites::kRenderScratch);
  // An output-only run stops here because it makes no backup, no new message and no new dupe list.
  if (settings.outputOnly) return;
  CheckNameFits(runtime, kBackupFile, NameKind::kComposed, sites::kMakeBackup);
  StoredName message;
  (void)runtime.fileSystem->ResolveName(settings.messageFile, &message);
  // The temporary is placed beside the resolved message, not beside the name as typed, so its
  // length is measured on the path the merge will use.
  CheckNameFits(
      runtime, runtime.fileSystem->StoredNameBeside(message, kMergeTempPattern),
      NameKind::kComposed, sites::kNewMessage);
  // An empty list means that no new list gets written, so the library path need not have room for
  // a temporary.
  if (run.dupeList.entries.empty()) return;
  CheckNameFits(runtime, JoinName({settings.libraryPath, kDupeTempPattern}),
                NameKind::kComposed, sites::kNewDupes);
}

void CheckMessageReplaceable(Run& run) {
  Runtime& runtime = run.runtime;
  FileSystem& fileSystem = *runtime.fileSystem;
  StoredName message;
  (void)fileSystem.ResolveName(run.settings.messageFile, &message);
  IoResult failure;
  // The failing cases need no break, because each one ends the run. The site tells which merge
  // step would have failed: making the new file (kOpen) or renaming it over the message (kRename).
  switch (fileSystem.FindReplaceBar(message, kBackupFile, &failure)) {
    case ReplaceBar::kNone:
      return;
    case ReplaceBar::kOtherFileSystem:
      FailOnOtherFileSystem(run, failure);
    case ReplaceBar::kNoNewFiles:
      FailIo(runtime, failure, SiteOf(sites::kNewMessage, FileOp::kOpen));
    case ReplaceBar::kOthersFileInStickyDirectory:
      FailIo(runtime, failure, SiteOf(sites::kNewMessage, FileOp::kRename));
  }
}

void FailOnOtherFileSystem(Run& run, const IoResult& failure) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  Process& process = *run.runtime.process;
  FailIoTelling(
      run.runtime, failure, SiteOf(sites::kMakeBackup, FileOp::kRename),
      process.DescribeFailure(failure),
      JoinText(
          {fileSystem.SystemName(run.settings.messageFile, NameKind::kTyped),
           ": on another file system than the current directory, where"
           " the backup ",
           kBackupFile,
           " is made: jqt-edit, or filter mode (JQT ... - < message >"
           " tagged), tags it from anywhere"}));
}

bool FileExists(FileSystem& fileSystem, std::string_view name) {
  // The test for an empty name comes first, so ProbeFile never sees one.
  return !name.empty() && fileSystem.ProbeFile(name) == kDosOk;
}

bool OpenExistingFile(Runtime& runtime, std::string_view name, Site site,
                      FileId* file) {
  IoResult code = runtime.fileSystem->OpenForReading(name, file);
  // The two not-found codes settle the matter at once. Any other failure is checked against
  // FileExists: a directory refused with access denied, for example, gives false rather than
  // ending the run. A successful open skips the probe.
  if (code == kDosFileNotFound || code == kDosPathNotFound ||
      (code != kDosOk && !FileExists(*runtime.fileSystem, name))) {
    return false;
  }
  // Only a successful open or the failure of a file that does exist gets this far.
  CheckIo(runtime, code, SiteOf(site, FileOp::kOpen));
  return true;
}

void CheckOpenFileIs(Runtime& runtime, FileId file, const FileStamp& made,
                     std::string_view name, Site site) {
  FileSystem& fileSystem = *runtime.fileSystem;
  FileStamp opened;
  // The stamp is taken from the open file, not from its name, so it describes what will actually
  // be read even if the name changes hands later.
  CheckIo(runtime, fileSystem.GetFileStamp(file, &opened),
          SiteOf(site, FileOp::kSize));
  if (IsSameFileStamp(opened, made)) return;
  // No call failed here; the access denied code is supplied by hand so that the run ends as it
  // would after a refused open.
  FailIoTelling(runtime, kDosAccessDenied, SiteOf(site, FileOp::kOpen),
                JoinText({fileSystem.SystemName(name, NameKind::kComposed),
                          ": not the file this run made there (replaced"
                          " meanwhile)"}));
}

void EraseHeldFile(FileSystem& fileSystem, FileId held,
                   const StoredName& name) {
  // A link is never the file: only the entry itself counts.
  FileStamp mine;
  FileStamp named;
  // Every doubt keeps the file: a link, a stamp that cannot be read on either side, or two
  // differing stamps all return before the erase.
  if (fileSystem.IsSymbolicLink(name) ||
      fileSystem.GetFileStamp(held, &mine) != kDosOk ||
      fileSystem.GetNameStamp(name, &named) != kDosOk ||
      !IsSameFileStamp(mine, named)) {
    return;
  }
  (void)fileSystem.EraseEvenReadOnlyFile(name);
}

void EraseFileOrEnd(Runtime& runtime, std::string_view name, Site site) {
  FileId file = kNoFile;
  // Opening first makes a missing or unreadable file fail as an open, before anything is erased.
  // The file is closed again before its name goes.
  CheckIo(runtime, runtime.fileSystem->OpenForReading(name, &file),
          SiteOf(site, FileOp::kOpen));
  CheckIo(runtime, runtime.fileSystem->CloseFile(file),
          SiteOf(site, FileOp::kClose));
  CheckIo(runtime, runtime.fileSystem->EraseFile(name),
          SiteOf(site, FileOp::kErase));
}

void FatalError(Runtime& runtime, std::string_view text) {
  // Only the console line carries the bells; standard error gets the bare text.
  PrintLine(runtime, JoinText({"\a\a", text, "\a\a"}));
  runtime.process->WriteDiagnostic(text);
  EndProgram(runtime, kFatalExitCode);
}

void NoteMessageLeft(Runtime& runtime, std::string_view message,
                     std::string_view why) {
  NoteMessageUntagged(runtime, message, why, "left as it was");
}

void NoteMessageUntagged(Runtime& runtime, std::string_view message,
                         std::string_view why, std::string_view outcome) {
  // Named as the file system has it, as the failures name their files.
  std::string shown = runtime.fileSystem->SystemName(message, NameKind::kTyped);
  // For example, "m.txt", "no #JQT marker line" and "left as it was" give "m.txt: no #JQT marker
  // line, left as it was".
  runtime.process->WriteDiagnostic(JoinText({shown, ": ", why, ", ", outcome}));
}

}  // namespace jqt
