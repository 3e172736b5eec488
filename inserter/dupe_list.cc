#include "inserter/dupe_list.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/record_file.h"
#include "common/sites.h"
#include "inserter/file_checks.h"
#include "inserter/run.h"
#include "inserter/user_dupes.h"

namespace jqt {

namespace {

// The list length an existing dupe file's name gives: its text after the
// first point (the whole name when there is none), read as a number and
// taken as 16 bits; 0 when it is no number.
uint16_t ListLengthFromName(const std::string& fileName) {
  size_t point = fileName.find('.');
  std::string_view extension = fileName;
  if (point != std::string::npos) extension.remove_prefix(point + 1);
  int32_t value = 0;
  if (!ParseDosInteger(extension, &value)) return 0;
  return static_cast<uint16_t>(value);
}

// Whether some tag number below @a tagCount is missing from the list. A
// list shorter than the count always leaves one free.
bool HasFreeTag(const DupeList& list, int32_t tagCount) {
  if (static_cast<size_t>(tagCount) > list.entries.size()) return true;
  std::vector<bool> listed(static_cast<size_t>(tagCount), false);
  int32_t distinct = 0;
  for (int32_t entry : list.entries) {
    if (entry >= 0 && entry < tagCount && !listed[entry]) {
      listed[entry] = true;
      ++distinct;
    }
  }
  return distinct < tagCount;
}

// The list with the accepted tag in front and its last entry gone.
void WriteDupeRecords(Run& run, int32_t accepted, RecordFile& dupes) {
  WriteRecord(dupes, accepted);
  const std::vector<int32_t>& entries = run.dupeList.entries;
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    WriteRecord(dupes, entries[i]);
  }
}

// Where no new file can be made beside the dupe file (a directory the user
// may not write), the list is written over the old one in place. It keeps
// its length, so the file is never short. A link there is refused, never
// written through: in a directory the user may not write, it is not the
// user who put it there.
void RewriteDupeFile(Run& run, int32_t accepted, const std::string& dupeName) {
  RecordFile dupes;
  RewriteRecordFile(dupes, run.runtime, dupeName, NameKind::kComposed,
                    sites::kRewriteDupes);
  WriteDupeRecords(run, accepted, dupes);
  SyncRecordFile(dupes);
  CloseRecordFile(dupes);
  CommitRun(run.runtime);
}

// A library compiled again by an older compiler keeps the old list's
// file beside the new one: the user learns which one the run keeps its
// history in, and that this sorts itself out.
void NoteSeveralDupeFiles(Run& run, const DupeFileChoice& choice) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  Process& process = *run.runtime.process;
  std::string others;
  for (const FoundEntry& entry : choice.found) {
    if (entry.name == choice.name) continue;
    others += others.empty() ? "" : ", ";
    others += entry.name;
  }
  process.WriteDiagnostic(JoinText(
      {fileSystem.SystemName(JoinName({run.settings.libraryPath, choice.name}),
                             NameKind::kComposed),
       ": the dupe file used, the one modified last of ",
       std::to_string(choice.found.size()), " (also ", others,
       "); the next JQTComp removes the others"}));
}

// After the library's dupe file @a dupeName failed to open for writing
// with @a code: where the user may not write it, opens the user's own one
// in @a dupes, once there is one, to read it; else ends the run with the
// failure.
void OpenOtherDupeFile(Run& run, std::string dupeName, IoResult code,
                       RecordFile& dupes) {
  DupeList& list = run.dupeList;
  list.userFile = FindUserDupeFile(run, dupeName, list.fileName);
  if (list.userFile.empty()) {
    CheckIo(run.runtime, code, SiteOf(sites::kLoadDupes, FileOp::kOpen));
    return;  // not reached: the open failed
  }
  // Only runs on this library, which hold its lock, keep their lists
  // there: taken after it, the lock never makes two runs wait for each
  // other. A directory not made yet is passed over.
  LockDirectoriesOf(run.runtime, {list.userFile});
  if (run.runtime.fileSystem->ProbeFile(list.userFile) == kDosOk) {
    dupeName = list.userFile;
  }
  OpenRecordFileForReading(dupes, run.runtime, dupeName, sites::kLoadDupes);
}

}  // namespace

bool OpenTagIndex(Run& run) {
  const RunSettings& settings = run.settings;
  std::string name = TagIndexName(settings.libraryPath, settings.mode);
  FileId file = kNoFile;
  if (!OpenExistingFile(run.runtime, name, sites::kCountTags, &file)) {
    return false;
  }
  // An index opened again (as a test may) lets the last one go, and with
  // it the offset file checked against it.
  CloseLibraryFiles(run);
  StartRecordFile(run.index, run.runtime, file, sites::kCountTags);
  run.index.name = name;
  return true;
}

void CloseLibraryFiles(Run& run) {
  if (run.index.file != kNoFile) CloseRecordFile(run.index);
  run.indexStamped = false;
  // The offset file only ever makes a run quicker: a failed close of it
  // costs the run nothing.
  if (run.offsets.file != kNoFile) {
    (void)run.runtime.fileSystem->CloseFile(run.offsets.file);
  }
  run.offsets = OpenTagOffsets();
}

int32_t CountTags(Run& run) {
  const RunSettings& settings = run.settings;
  if (run.index.file == kNoFile && !OpenTagIndex(run)) {
    FatalError(run.runtime,
               JoinText({settings.libraryPath, PrefixOf(settings.mode),
                         ".TAG not found!"}));
  }
  int64_t count = CountRecords(run.index);
  if (count == 0) {
    FatalError(run.runtime,
               JoinText({settings.libraryPath, PrefixOf(settings.mode),
                         ".TAG holds no tags!"}));
  }
  // A tag count is 32-bit; an index of more records than that (over 8 GiB)
  // offers its first 2^31 - 1 tags.
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

void LoadDupeList(Run& run) {
  const RunSettings& settings = run.settings;
  DupeList& list = run.dupeList;
  DupeFileChoice choice;
  IoResult code = ChooseDupeFile(*run.runtime.fileSystem, settings.libraryPath,
                                 settings.mode, &choice);
  // Only a search that went through the whole directory may say there is
  // no dupe file: one that could not read it knows nothing, and a run that
  // went on would tag the message and record nothing.
  if (code == kDosNoMoreFiles) return;
  CheckIo(run.runtime, code, SiteOf(sites::kFindDupes, FileOp::kRead));
  const std::string& found = choice.name;
  if (choice.found.size() > 1) NoteSeveralDupeFiles(run, choice);
  Print(run.runtime, " Using dupefile ");
  PrintLine(run.runtime, found);
  list.fileName = found;
  uint16_t length = ListLengthFromName(list.fileName);
  if (length == 0) return;
  std::string dupeName = JoinName({settings.libraryPath, list.fileName});
  RecordFile dupes;
  // Most runs may write the library's dupe file: the one open for that is
  // the one read.
  FileId file = kNoFile;
  code = run.runtime.fileSystem->OpenForUpdate(dupeName, &file);
  if (code == kDosOk) {
    list.userFile.clear();
    StartRecordFile(dupes, run.runtime, file, sites::kLoadDupes);
    dupes.name = dupeName;
  } else {
    OpenOtherDupeFile(run, dupeName, code, dupes);
  }
  list.entries.assign(length, 0);
  ReadRecords(dupes, list.entries.data(), list.entries.size());
  CloseRecordFile(dupes);
}

bool InDupeList(Run& run, int32_t number) {
  bool listed = false;
  for (int32_t entry : run.dupeList.entries) {
    if (entry == number) {
      listed = true;
      Print(run.runtime, std::string_view(&kRefusedMark, 1));
    }
  }
  return listed;
}

CurrentTag PickTag(Run& run, int32_t tagCount) {
  // Learnt before drawing: with every tag listed no draw could be free,
  // and the first one is taken as it is.
  bool freeTagLeft = HasFreeTag(run.dupeList, tagCount);
  int32_t number;
  do {
    number = static_cast<int32_t>(
        DrawRandom(run.random, static_cast<uint32_t>(tagCount)));
  } while (InDupeList(run, number) && freeTagLeft);
  PrintLine(run.runtime);
  CurrentTag tag;
  tag.number = number;
  if (run.sourceTags.stale) {
    // The index is of another text: the tag is where it is in the source.
    tag.startLine = run.sourceTags.startLines[number];
    return tag;
  }
  RecordFile& index = run.index;
  if (index.file == kNoFile) {
    OpenRecordFileForReading(
        index, run.runtime,
        TagIndexName(run.settings.libraryPath, run.settings.mode),
        sites::kPickTag);
  }
  // The index the tags were counted in, read from here on for the pick.
  index.site = sites::kPickTag;
  ReadRecordsAt(index, number, &tag.startLine, 1);
  return tag;
}

void SaveDupeList(Run& run, int32_t accepted) {
  const DupeList& list = run.dupeList;
  if (list.entries.empty()) return;
  Runtime& runtime = run.runtime;
  std::string dupeName = JoinName({run.settings.libraryPath, list.fileName});
  // The library's files are never written for a user who may not write
  // its dupe file: the list goes to the user's own file, made the first time.
  std::string model = dupeName;
  if (!list.userFile.empty()) {
    dupeName = list.userFile;
    // A file made anew is the user's, as any file the user makes.
    model = PrepareUserDupeFile(run, list.userFile) ? dupeName : "";
  }
  // The new list is made in the library, under a name of its own that the
  // dupe file search does not match. It takes the old one's owner and
  // permissions, as writing the old file over would have kept them.
  StoredName newName;
  FileId file = kNoFile;
  IoResult code = runtime.fileSystem->CreateFreshFile(
      dupeName, kDupeTempPattern, model, &newName, &file);
  if (code == kDosAccessDenied) {
    RewriteDupeFile(run, accepted, dupeName);
    return;
  }
  CheckIo(runtime, code, SiteOf(sites::kNewDupes, FileOp::kOpen));
  RecordFile dupes;
  StartRecordFile(dupes, runtime, file, sites::kNewDupes);
  {
    // Should anything fail here, the half-written new list goes (while its
    // name still leads to it) and the dupe file stays as it was.
    RescueScope rescue(runtime, [&runtime, &dupes, newName] {
      if (dupes.file != kNoFile) {
        FileId held = std::exchange(dupes.file, kNoFile);
        EraseHeldFile(*runtime.fileSystem, held, newName);
        (void)runtime.fileSystem->CloseFile(held);
      }
    });
    WriteDupeRecords(run, accepted, dupes);
    SyncRecordFile(dupes);
    // The list this run wrote takes the dupe file's place, never another
    // file that whoever may write the library put under the new one's
    // name; the file is closed once it is there.
    CheckIo(runtime,
            runtime.fileSystem->ReplaceWithHeldFile(dupes.file, newName,
                                                    dupeName, false),
            SiteOf(sites::kReplaceDupes, FileOp::kRename));
    rescue.Release();
  }
  // The new list is in place: the tag is recorded.
  CommitRun(runtime);
  CloseRecordFile(dupes);
  CheckIo(runtime, runtime.fileSystem->SyncDirectoryOf(dupeName),
          SiteOf(sites::kReplaceDupes, FileOp::kSyncDirectory));
}

}  // namespace jqt
