#include "inserter/merge.h"

#include <string>

#include "common/library_files.h"
#include "common/text_file.h"
#include "inserter/dupe_list.h"
#include "inserter/file_checks.h"
#include "inserter/render.h"
#include "inserter/run.h"

namespace jqt {

namespace {

constexpr Site kScratchSite{0x0006, 0x0010};
constexpr Site kLeftoverBackupSite{0x0006, 0x0020};
constexpr Site kRenameSite{0x0006, 0x0030};
constexpr Site kBackupSite{0x0006, 0x0040};
constexpr Site kNewMessageSite{0x0006, 0x0050};
constexpr Site kEraseScratchSite{0x0006, 0x0060};
constexpr Site kEraseBackupSite{0x0006, 0x0070};

constexpr size_t kExtraInfoLines = 3;

// The files of one merge.
struct MergeFiles {
  TextReader scratch;
  TextReader backup;
  TextWriter message;
  std::string storedName;  // where the message lives, and goes back to
};

// Puts the original message back under its stored name, over whatever part
// of the new one was written. Best effort: the run is ending anyway.
void PutMessageBack(Platform& platform, MergeFiles& files) {
  if (files.message.file != kNoFile) platform.CloseFile(files.message.file);
  platform.ReplaceFile(kBackupFile, files.storedName);
}

// Copies the message up to its marker line, which is read but not
// written. Returns false when there is no marker: then every line has
// been copied.
bool CopyToMarker(Run& run, MergeFiles& files) {
  const std::string& marker = run.settings.marker;
  std::string line;
  ReadLineStart(files.backup, kLineCapacity, &line);
  PrintLine(run.runtime, "Files Opened.");
  // The marker counts within a line's first 255 characters only; the line
  // itself is carried whole.
  while (line.find(marker) == std::string::npos) {
    WriteTextPiece(files.message, line);
    CopyRestOfLine(files.backup, files.message);
    EndTextLine(files.message);
    if (AtEndOfText(files.backup)) return false;
    ReadLineStart(files.backup, kLineCapacity, &line);
  }
  SkipRestOfLine(files.backup);
  return true;
}

// Writes the tag, and the message after the marker line, to the new file.
void CopyTagAndRest(Run& run, MergeFiles& files) {
  PrintLine(run.runtime, "Tag Position Found.");
  if (run.settings.extended && !AtEndOfText(files.backup)) {
    std::string dropped;
    for (size_t i = 0; i < kExtraInfoLines; ++i) {
      ReadTextLine(files.backup, 0, &dropped);
    }
    PrintLine(run.runtime, "Ignoring Extra Taginfo!");
  }
  std::string tagLine;
  while (!AtEndOfText(files.scratch)) {
    ReadTextLine(files.scratch, kWholeLine, &tagLine);
    PrintLine(run.runtime, tagLine);
    WriteTextLine(files.message, tagLine);
  }
  PrintLine(run.runtime, "Tag Copied.");
  while (!AtEndOfText(files.backup)) CopyTextLine(files.backup, files.message);
  PrintLine(run.runtime, "Message Copied.");
}

}  // namespace

void MergeTag(Run& run) {
  Runtime& runtime = run.runtime;
  Platform& platform = *runtime.platform;
  MergeFiles files;
  OpenTextReader(files.scratch, runtime, kScratchTagFile, kScratchSite);
  if (FileExists(runtime, kBackupFile)) {
    PrintLine(runtime, " File Existed.");
    EraseFile(runtime, kBackupFile, kLeftoverBackupSite);
  }
  PrintLine(runtime, "File Erasure Check...");
  // Resolved now: once renamed, the message's own name is gone from disk.
  platform.ResolveName(run.settings.messageFile, &files.storedName);
  CheckIo(runtime, platform.RenameFile(run.settings.messageFile, kBackupFile),
          SiteOf(kRenameSite, FileOp::kRename));
  PushRescue(runtime, [&platform, &files] { PutMessageBack(platform, files); });
  OpenTextReader(files.backup, runtime, kBackupFile, kBackupSite);
  // The new message may be read by whoever could read the old one, and by
  // nobody else.
  FileId newMessage = kNoFile;
  CheckIo(runtime,
          platform.CreateFileLike(files.storedName, kBackupFile, &newMessage),
          SiteOf(kNewMessageSite, FileOp::kOpen));
  StartTextWriter(files.message, runtime, newMessage, kNewMessageSite);
  files.message.lineEnd = DetectLineEnd(files.backup);
  bool markerFound = CopyToMarker(run, files);
  if (markerFound) CopyTagAndRest(run, files);
  // The new message is whole on disk before the dupe list records its tag.
  SyncTextWriter(files.message);
  CloseTextWriter(files.message);
  if (markerFound) SaveDupeList(run);
  PopRescue(runtime);
  CloseTextReader(files.scratch);
  CloseTextReader(files.backup);
  EraseFile(runtime, kScratchTagFile, kEraseScratchSite);
  EraseFile(runtime, kBackupFile, kEraseBackupSite);
  PrintLine(runtime, "Files closed and Erased.");
}

}  // namespace jqt
