#include "inserter/merge.h"

#include <string>
#include <utility>

#include "common/buffered_file.h"
#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/sites.h"
#include "common/text_file.h"
#include "common/work_files.h"
#include "inserter/dupe_list.h"
#include "inserter/file_checks.h"
#include "inserter/filter.h"
#include "inserter/run.h"

namespace jqt {

namespace {

constexpr size_t kExtraInfoLines = 3;

// The files of one merge.
struct MergeFiles {
  TextReader scratch;
  TextReader backup;
  TextWriter message;
  FileId backupCopy = kNoFile;  // the backup, where it is a copy
  StoredName storedName;        // the message's own file, written anew
  StoredName tempName;          // the new message until it takes that name,
                                // drawn when it is made
  FileStamp backupMade;         // the message, as the backup file's name was
                                // given to it
  bool tempMade = false;
};

// Gives the old message the backup file's name as well, where the file
// system lets it; else the backup is made a copy of it. Either way the
// message keeps its own name: a kill from here on leaves it whole there,
// and the backup file is only ever a spare that the next merge may erase.
void MakeBackup(Run& run, MergeFiles& files) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  // The file the backup is to be, known first so that the name can be told
  // from whatever someone else may put under it later.
  CheckIo(run.runtime,
          fileSystem.GetNameStamp(files.storedName, &files.backupMade),
          SiteOf(sites::kMakeBackup, FileOp::kSize));
  IoResult code = fileSystem.LinkFile(files.storedName, kBackupFile);
  // A file system without second names, or a kernel that refuses one to a
  // file the user may not write (which a shared directory may well hold).
  if (code != kDosOk && code != kDosNotSameDevice) {
    code =
        fileSystem.CopyFile(files.storedName, kBackupFile, &files.backupCopy);
  }
  if (code == kDosNotSameDevice) FailOnOtherFileSystem(run, code);
  CheckIo(run.runtime, code, SiteOf(sites::kMakeBackup, FileOp::kRename));
}

// Undoes a merge whose new message is in place but not recorded: the old
// message, still whole under the backup file's name, takes its name back.
// Only the file the run is reading as the backup does: where someone has
// put another file under that name meanwhile (the current directory may
// be writable by others), the new message stays, tagged but not recorded,
// rather than his file taking the message's place.
void PutOldMessageBack(FileSystem& fileSystem, MergeFiles& files) {
  FileStamp reading;
  FileStamp named;
  if (files.backup.file == kNoFile ||
      fileSystem.GetFileStamp(files.backup.file, &reading) != kDosOk ||
      fileSystem.GetNameStamp(kBackupFile, &named) != kDosOk ||
      !IsSameFileStamp(reading, named)) {
    return;
  }
  (void)fileSystem.ReplaceEvenReadOnlyFile(kBackupFile, files.storedName);
  (void)fileSystem.SyncDirectoryOf(files.storedName);
}

// Undoes a merge whose new message is not in place yet: the partial new
// file and the backup go, and the message keeps its own name. The new file
// goes only while its name still leads to it, so that nothing someone
// else put there is removed. Should the message's name have lost the old
// message all the same (a file swapped in for the new one as it was
// renamed), the backup takes its place instead of going. Best effort: the
// run is ending anyway.
void DropNewMessage(FileSystem& fileSystem, MergeFiles& files) {
  if (files.message.file != kNoFile) {
    FileId held = std::exchange(files.message.file, kNoFile);
    if (files.tempMade) EraseHeldFile(fileSystem, held, files.tempName);
    (void)fileSystem.CloseFile(held);
  }
  FileStamp named;
  if (fileSystem.GetNameStamp(files.storedName, &named) != kDosOk ||
      !IsSameFileStamp(named, files.backupMade)) {
    PutOldMessageBack(fileSystem, files);
    return;
  }
  (void)fileSystem.EraseEvenReadOnlyFile(kBackupFile);
}

// Writes the new message under its temporary name, complete and on disk,
// and leaves it open. Returns whether the marker was found.
bool WriteNewMessage(Run& run, MergeFiles& files) {
  Runtime& runtime = run.runtime;
  if (files.backupCopy != kNoFile) {
    // A copy is read through the file made, never by its name again: once
    // it is gone from there, a new file may get its very inode number.
    StartTextReader(files.backup, runtime,
                    std::exchange(files.backupCopy, kNoFile),
                    sites::kReadBackup);
  } else {
    // A second name of the message, read by that name in the current
    // directory, which others may write. While the message holds its
    // inode no other file can have it, so the inode tells it.
    OpenTextReader(files.backup, runtime, kBackupFile, sites::kReadBackup);
    CheckOpenFileIs(runtime, files.backup.file, files.backupMade, kBackupFile,
                    sites::kReadBackup);
  }
  // The new message may be read by whoever could read the old one, and by
  // nobody else: it takes after the file being read, not after whatever
  // stands under a name. It is made beside the message, under a name no
  // other file has: a killed run's leftover there goes first, and no file
  // of the user is touched.
  FileId newMessage = kNoFile;
  CheckIo(runtime,
          runtime.fileSystem->CreateFreshFileLike(
              files.storedName, kMergeTempPattern, files.backup.file,
              &files.tempName, &newMessage),
          SiteOf(sites::kNewMessage, FileOp::kOpen));
  files.tempMade = true;
  StartTextWriter(files.message, runtime, newMessage, sites::kNewMessage);
  // The message's first line is read without a byte-order mark, as the
  // scan read it; the mark stays at the new message's start.
  files.backup.dropByteOrderMark = true;
  files.message.lineEnd = DetectLineEnd(files.backup);
  if (DroppedByteOrderMark(files.backup)) {
    WriteTextPiece(files.message, kByteOrderMark);
  }
  bool markerFound = CopyToMarker(run, files.backup, files.message);
  if (markerFound)
    CopyTagAndRest(run, files.scratch, files.backup, files.message);
  // Kept open: the rename is checked against it.
  SyncTextWriter(files.message);
  return markerFound;
}

}  // namespace

bool CopyToMarker(Run& run, TextReader& message, TextWriter& out) {
  std::string_view marker = MarkerOf(run.settings.mode);
  std::string line;
  ReadLineStart(message, kLineCapacity, &line);
  PrintLine(run.runtime, "Files Opened.");
  // The marker counts within a line's first 255 bytes only; the line
  // itself is carried whole.
  while (line.find(marker) == std::string::npos) {
    WriteTextPiece(out, line);
    CopyRestOfLine(message, out);
    EndTextLine(out);
    if (AtEndOfText(message)) return false;
    ReadLineStart(message, kLineCapacity, &line);
  }
  SkipRestOfLine(message);
  return true;
}

void CopyTagAndRest(Run& run, TextReader& scratch, TextReader& message,
                    TextWriter& out) {
  PrintLine(run.runtime, "Tag Position Found.");
  if (run.settings.extended && !AtEndOfText(message)) {
    std::string dropped;
    for (size_t i = 0; i < kExtraInfoLines; ++i) {
      ReadTextLine(message, 0, &dropped);
    }
    PrintLine(run.runtime, "Ignoring Extra Taginfo!");
  }
  std::string tagLine;
  while (!AtEndOfText(scratch)) {
    ReadTextLine(scratch, kWholeLine, &tagLine);
    PrintTagLine(run.runtime, tagLine);
    WriteTextLine(out, tagLine);
  }
  PrintLine(run.runtime, "Tag Copied.");
  CopyRestOfText(message, out);
  PrintLine(run.runtime, "Message Copied.");
}

void MergeTag(Run& run, const RenderedTag& accepted) {
  // A filter run's message goes straight to standard output.
  if (run.settings.filter) {
    MergeFilteredTag(run, accepted);
    return;
  }
  Runtime& runtime = run.runtime;
  FileSystem& fileSystem = *runtime.fileSystem;
  MergeFiles files;
  // Read through the file the rendering made: its name is in the current
  // directory, which others may write.
  StartTextReader(files.scratch, runtime, accepted.scratchFile,
                  sites::kMergeScratch);
  // A symbolic link under the backup file's name is no backup this program
  // made: the link goes, and whatever it leads to stays untouched.
  bool backupLink = fileSystem.IsSymbolicLink(kBackupFile);
  if (backupLink || FileExists(*runtime.fileSystem, kBackupFile)) {
    PrintLine(runtime, " File Existed.");
    if (backupLink) {
      CheckIo(runtime, fileSystem.EraseEvenReadOnlyFile(kBackupFile),
              SiteOf(sites::kLeftoverBackup, FileOp::kErase));
    } else {
      EraseFileOrEnd(runtime, kBackupFile, sites::kLeftoverBackup);
    }
  }
  PrintLine(runtime, "File Erasure Check...");
  (void)fileSystem.ResolveName(run.settings.messageFile, &files.storedName);
  MakeBackup(run, files);
  bool markerFound = false;
  {
    RescueScope rescue(
        runtime, [&fileSystem, &files] { DropNewMessage(fileSystem, files); });
    markerFound = WriteNewMessage(run, files);
    // In one step the stored name goes from the old message to the new:
    // the file this run wrote, never another that whoever may write the
    // directory put under its temporary's name.
    CheckIo(runtime,
            fileSystem.ReplaceWithHeldFile(files.message.file, files.tempName,
                                           files.storedName, true),
            SiteOf(sites::kNewMessage, FileOp::kRename));
    rescue.Change(
        [&fileSystem, &files] { PutOldMessageBack(fileSystem, files); });
    CloseTextWriter(files.message);
    // The rename is to outlast a power cut before the tag is recorded.
    CheckIo(runtime, fileSystem.SyncDirectoryOf(files.storedName),
            SiteOf(sites::kNewMessage, FileOp::kSyncDirectory));
    // Only a message that holds its tag records it; saving the list
    // commits the run.
    if (markerFound) SaveDupeList(run, accepted.tag.number);
  }
  // Done (and recorded): whatever comes now, the run ends with 0.
  CommitRun(runtime);
  CloseTextReader(files.scratch);
  CloseTextReader(files.backup);
  EraseFileOrEnd(runtime, kScratchTagFile, sites::kEraseScratch);
  // Made by this merge, so erased whatever attribute the message had.
  CheckIo(runtime, fileSystem.EraseEvenReadOnlyFile(kBackupFile),
          SiteOf(sites::kEraseBackup, FileOp::kErase));
  PrintLine(runtime, "Files closed and Erased.");
  if (!markerFound) {
    // A message file has been rewritten all the same, in the merge's line
    // form (cut at a Ctrl-Z, every line ended).
    std::string why =
        JoinText({"no ", MarkerOf(run.settings.mode), " marker line"});
    NoteMessageUntagged(runtime, run.settings.messageFile, why,
                        "written back without a tag");
  }
}

}  // namespace jqt
