#include "compiler/compiler.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/banner.h"
#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/name_checks.h"
#include "common/random.h"
#include "common/record_file.h"
#include "common/sites.h"
#include "common/tag_offsets.h"
#include "common/tag_scan.h"
#include "common/text_file.h"
#include "compiler/compile_report.h"
#include "compiler/record_thread.h"

namespace jqt {

CompileSettings ParseCompilerArgs(const std::vector<std::string>& arguments,
                                  std::string_view environmentLibrary) {
  CompileSettings settings;
  if (!environmentLibrary.empty()) {
    settings.typedLibraryPath = environmentLibrary;
    AddTrailingBackslash(settings.typedLibraryPath);
    settings.libraryPath = settings.typedLibraryPath;
    UpcaseString(settings.libraryPath);
  }
  for (const std::string& typed : arguments) {
    std::string argument = typed;
    UpcaseString(argument);
    // Tested as a string, an argument holds its first 255 bytes.
    std::string_view text(argument);
    text = text.substr(0, CutLength(text, kMaxStringLength));
    int32_t number = 0;
    if (text == "H") {
      settings.mode = TagMode::kHeader;
    } else if (text == "V") {
      settings.verbose = true;
    } else if (ParseSignedInteger(text, &number) && text[0] != ' ') {
      settings.listLengthOption = static_cast<uint16_t>(number);
    } else {
      settings.libraryPath = argument;  // a name: used whole
      settings.typedLibraryPath = typed;
    }
  }
  return settings;
}

namespace {

// Writing @a output over the source it is compiled from would destroy
// the source: that ends the run before anything is written.
void CheckNotSource(Runtime& runtime, const std::string& output,
                    const std::string& source, Site site) {
  if (runtime.fileSystem->IsSameFileByAnyName(output, source)) {
    FailIo(runtime, kDosAccessDenied, SiteOf(site, FileOp::kOpen));
  }
}

// Where the records go: the index, and the byte offset file beside it.
struct IndexOutput {
  RecordFile index;
  TagOffsetWriter* offsets = nullptr;
  std::string sourceName;  // to name the source should it be too long
  int64_t records = 0;
};

// Ends the run once the source proves to have more lines than an index
// can number. Nothing of the library has changed by then: the records
// written so far are in the new index's own file, which goes.
void CheckLineCount(IndexOutput& output, int64_t lines) {
  if (lines <= kMostSourceLines) return;
  Runtime& runtime = *output.index.runtime;
  FailIoTelling(
      runtime, kDosInvalidFunction,
      SiteOf(sites::kCompilerIndex, FileOp::kWrite),
      runtime.fileSystem->SystemName(output.sourceName, NameKind::kTyped) +
          ": more than " + std::to_string(kMostSourceLines) +
          " lines, more than a tag index can number; the library is left"
          " as it was");
}

// Records the tag that begins after line @a lineNumber, a separator line
// that begins at byte @a offset.
void RecordTag(IndexOutput& output, int32_t lineNumber, int64_t offset) {
  WriteRecord(output.index, lineNumber);
  ++output.records;
  if (output.offsets != nullptr)
    AddTagOffset(*output.offsets, lineNumber, offset);
}

// Records @a count tags at once, from the line numbers and offsets of the
// separator lines before them.
void RecordTags(IndexOutput& output, const int64_t* lines,
                const int64_t* offsets, size_t count) {
  WriteRecords(output.index, lines, count);
  output.records += static_cast<int64_t>(count);
  if (output.offsets != nullptr) {
    AddTagOffsets(*output.offsets, lines, offsets, count);
  }
}

// Line by line, echoing each line (a separator line as an empty one).
// Every separator line counts, and all but the file's last get a record.
void CompileVerbose(Runtime& runtime, TextReader& source, IndexOutput& output,
                    int64_t linesBefore, int64_t* separatorCount) {
  int64_t lineCounter = linesBefore;
  std::string line;
  do {
    CheckLineCount(output, ++lineCounter);
    int64_t offset = TextReaderOffset(source);
    ReadTextLine(source, kLineCapacity, &line);
    bool separator = IsSeparatorLine(line);
    PrintTagLine(runtime, separator ? "" : line);
    if (!separator) continue;
    if (!AtEndOfText(source)) {
      RecordTag(output, static_cast<int32_t>(lineCounter), offset);
    }
    ++*separatorCount;
  } while (!AtEndOfText(source));
}

// All separator lines in one bulk scan, which gives the same records as
// reading line by line. The lines are counted before any tag of a stretch
// is recorded, so that no record ever holds a line number beyond what it
// can. Once the source proves large, the rest of its records are written
// and synced on threads of their own while the scan goes on.
void CompileQuietly(TextReader& source, IndexOutput& output,
                    int64_t linesBefore, const TagScanSeams& seams,
                    int64_t* separatorCount) {
  RecordThread records;
  RescueScope dropRecords(*source.runtime,
                          [&records] { DropRecordThread(records); });
  struct Stopper {
    RecordThread& records;
    ~Stopper() { DropRecordThread(records); }
  } stopper{records};
  TagScanResult result = ScanTagStarts(
      source, linesBefore,
      [&output, &records](int64_t linesScanned, const int64_t* lines,
                          const int64_t* offsets, size_t count) {
        CheckLineCount(output, linesScanned);
        if (count == 0) return;
        if (!records.writer.joinable() && output.records >= kRecordThreadFrom) {
          StartRecordThread(records, output.index, output.offsets);
        }
        if (records.writer.joinable()) {
          HandRecordsOn(records, lines, offsets, count);
          output.records += static_cast<int64_t>(count);
        } else {
          RecordTags(output, lines, offsets, count);
        }
      },
      seams);
  FinishRecordThread(records);
  *separatorCount = result.separatorCount;
}

// Starts a library file anew under a name drawn beside @a finalName,
// where nothing else can be written through it; the old file stays whole
// under its name meanwhile. A name the new file could not take over (a
// link, a read-only file, another user's file in their sticky directory)
// ends the run first, before anything is written.
void StartLibraryFile(Runtime& runtime, const std::string& finalName,
                      std::string_view pattern, Site site, RecordFile& records,
                      PendingFile& pending) {
  FileSystem& fileSystem = *runtime.fileSystem;
  CheckIo(runtime, fileSystem.CheckReplaceable(finalName),
          SiteOf(site, FileOp::kOpen));
  FileId file = kNoFile;
  CheckIo(runtime,
          fileSystem.CreateFreshFile(finalName, pattern, "", &pending.tempName,
                                     &file),
          SiteOf(site, FileOp::kOpen));
  pending.finalName = finalName;
  pending.site = site;
  StartRecordFile(records, runtime, file, site);
}

// Erases a pending file that is not to take its place.
void DropPendingFile(FileSystem& fileSystem, PendingFile& pending) {
  if (std::string_view(pending.tempName).empty()) return;
  (void)fileSystem.EraseEvenReadOnlyFile(
      std::exchange(pending.tempName, StoredName()));
}

// The rescue of a library file being written: closed and erased.
void DropLibraryFile(Runtime& runtime, RecordFile& records,
                     PendingFile& pending) {
  if (records.file != kNoFile) {
    (void)runtime.fileSystem->CloseFile(std::exchange(records.file, kNoFile));
  }
  DropPendingFile(*runtime.fileSystem, pending);
}

// Forces a library file written whole to the disk, closes it, and either
// hands it to @a handOver or puts it in place at once.
void FinishLibraryFile(Runtime& runtime, RecordFile& records,
                       PendingFile& pending, RescueScope& drop,
                       PendingFile* handOver) {
  SyncRecordFile(records);
  CloseRecordFile(records);
  if (handOver == nullptr) {
    PutLibraryFileInPlace(runtime, pending);
    CheckIo(runtime, runtime.fileSystem->SyncDirectoryOf(pending.finalName),
            SiteOf(pending.site, FileOp::kSyncDirectory));
  }
  drop.Release();
  if (handOver != nullptr) *handOver = std::exchange(pending, PendingFile());
}

}  // namespace

void PutLibraryFileInPlace(Runtime& runtime, PendingFile& pending) {
  CheckIo(runtime,
          runtime.fileSystem->ReplaceFile(pending.tempName, pending.finalName),
          SiteOf(pending.site, FileOp::kRename));
  pending.tempName = StoredName();
}

int32_t CompileIndex(Runtime& runtime, const CompileSettings& settings,
                     const CompileOptions& options) {
  std::string sourceName = TagSourceName(settings.libraryPath, settings.mode);
  std::string indexName = TagIndexName(settings.libraryPath, settings.mode);
  TextReader source;
  OpenTagSource(source, runtime, settings.libraryPath, settings.mode,
                sites::kCompilerSource);
  CheckNotSource(runtime, indexName, sourceName, sites::kCompilerIndex);
  CheckCompilerNamesFit(runtime, settings.libraryPath, settings.mode);
  IndexOutput output;
  output.sourceName = sourceName;
  PendingFile index;
  StartLibraryFile(runtime, indexName, kIndexTempPattern, sites::kCompilerIndex,
                   output.index, index);
  RescueScope dropIndex(runtime, [&runtime, &output, &index] {
    DropLibraryFile(runtime, output.index, index);
  });
  // Offsets counted from lines that are not there would describe no file.
  output.offsets = options.linesBefore == 0 ? options.offsets : nullptr;
  if (output.offsets != nullptr) {
    StartTagOffsets(*output.offsets, runtime, settings.libraryPath,
                    settings.mode, source.file);
  }
  RecordTag(output, 0, 0);
  int64_t separatorCount = 0;
  if (settings.verbose) {
    CompileVerbose(runtime, source, output, options.linesBefore,
                   &separatorCount);
  } else {
    CompileQuietly(
        source, output, options.linesBefore,
        options.scanSeams != nullptr ? *options.scanSeams : TagScanSeams(),
        &separatorCount);
  }
  if (output.offsets != nullptr) {
    CheckTagOffsetSource(*output.offsets, source.file);
  }
  CloseTextReader(source);
  FinishLibraryFile(runtime, output.index, index, dropIndex,
                    options.pendingIndex);
  // No more records than lines, which CheckLineCount has held.
  if (options.tagCount != nullptr) {
    *options.tagCount = static_cast<int32_t>(output.records);
  }
  // No more separator lines than lines, which CheckLineCount has held.
  return static_cast<int32_t>(separatorCount);
}

uint16_t ChooseListLength(uint16_t option, int32_t separatorCount) {
  // Fewer than three separator lines leave no room for a list: every tag
  // stays free.
  if (separatorCount < 3) return 0;
  if (option != kDefaultListLength || option > separatorCount) {
    return static_cast<uint16_t>(separatorCount - 3);
  }
  return kDefaultListLength;
}

std::vector<int32_t> ReadOldDupeList(Runtime& runtime,
                                     const CompileSettings& settings,
                                     int32_t tagCount) {
  FileSystem& fileSystem = *runtime.fileSystem;
  DupeFileChoice choice;
  IoResult code =
      ChooseDupeFile(fileSystem, settings.libraryPath, settings.mode, &choice);
  if (code == kDosNoMoreFiles) return {};
  CheckIo(runtime, code, SiteOf(sites::kCompilerDupes, FileOp::kRead));
  uint16_t length = ListLengthOfDupeFile(choice.name);
  bool regularFile = false;
  for (const FoundEntry& entry : choice.found) {
    if (entry.name == choice.name) regularFile = entry.regularFile;
  }
  // What holds no list (a directory, a link, a name that gives no length)
  // gives none; a list that cannot be read ends the run before anything
  // is written, rather than lose its history unsaid.
  if (length == 0 || !regularFile) return {};
  Site site = SiteOf(sites::kCompilerDupes, FileOp::kRead);
  FileId file = kNoFile;
  CheckIo(runtime,
          fileSystem.OpenForReading(
              JoinName({settings.libraryPath, choice.name}), &file),
          site);
  // As many whole records as the file holds, up to its list length: a
  // short list gives what is there, and the compile goes on, since it is
  // what mends a library.
  std::string bytes(size_t{length} * kRecordSize, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    size_t got = 0;
    IoResult code = fileSystem.ReadFile(file, bytes.data() + filled,
                                        bytes.size() - filled, &got);
    if (code != kDosOk) (void)fileSystem.CloseFile(file);
    CheckIo(runtime, code, site);
    if (got == 0) break;
    filled += got;
  }
  (void)fileSystem.CloseFile(file);
  std::vector<int32_t> entries;
  for (size_t at = 0; at + kRecordSize <= filled; at += kRecordSize) {
    int32_t entry = DecodeRecord(bytes.data() + at);
    if (entry >= 0 && entry < tagCount) entries.push_back(entry);
  }
  return entries;
}

void WriteInitialDupeFile(Runtime& runtime, const CompileSettings& settings,
                          uint16_t listLength, PendingFile* pending,
                          const std::vector<int32_t>& oldList) {
  std::string dupeName =
      MadeDupeFileName(settings.libraryPath, settings.mode, listLength);
  CheckNotSource(runtime, dupeName,
                 TagSourceName(settings.libraryPath, settings.mode),
                 sites::kCompilerDupes);
  RecordFile dupes;
  PendingFile made;
  StartLibraryFile(runtime, dupeName, kDupeTempPattern, sites::kCompilerDupes,
                   dupes, made);
  RescueScope drop(runtime, [&runtime, &dupes, &made] {
    DropLibraryFile(runtime, dupes, made);
  });
  // The history goes on where the old list had it; the draws fill the
  // rest, the first draws of a generator never seeded, as for a library
  // compiled the first time.
  uint32_t kept = std::min<uint32_t>(listLength, oldList.size());
  for (uint32_t i = 0; i < kept; ++i) WriteRecord(dupes, oldList[i]);
  RandomGenerator generator;
  for (uint32_t i = kept; i < listLength; ++i) {
    WriteRecord(dupes, static_cast<int32_t>(DrawRandom(generator, listLength)));
  }
  FinishLibraryFile(runtime, dupes, made, drop, pending);
}

void RemoveOtherDupeFiles(FileSystem& fileSystem,
                          const CompileSettings& settings,
                          const std::string& kept) {
  StoredName keptName;
  std::vector<FoundEntry> found;
  if (fileSystem.ResolveName(kept, &keptName) != kDosOk ||
      fileSystem.FindAll(DupeFilePattern(settings.libraryPath, settings.mode),
                         &found) != kDosOk) {
    return;
  }
  std::string keptLeaf = fileSystem.LeafOf(keptName);
  for (const FoundEntry& entry : found) {
    if (entry.regularFile && entry.name != keptLeaf &&
        HasDupeFileForm(entry.name, settings.mode)) {
      (void)fileSystem.EraseFile(JoinName({settings.libraryPath, entry.name}));
    }
  }
}

void RunCompiler(Runtime& runtime) {
  PrintLine(runtime, "JQTComp for : ");
  PrintLine(runtime, kBanner);
  PrintLine(runtime);
  CompileSettings settings =
      ParseCompilerArgs(runtime.process->GetArguments(),
                        runtime.process->GetEnvironmentValue(kLibraryVariable));
  SetPathHint(runtime, settings);
  SetTypedPath(runtime, settings);
  // Runs of the inserter on this library wait until it is written whole.
  LockDirectoriesOf(runtime,
                    {TagIndexName(settings.libraryPath, settings.mode)});
  // The offset file is a cache: should the compile fail, its temporary
  // goes, and whatever becomes of it the compile's result stays the same.
  TagOffsetWriter offsets;
  RescueScope dropOffsets(runtime, [&offsets] { AbandonTagOffsets(offsets); });
  // The new index and dupe file are written whole, each under a name of
  // its own, and only then take the old ones' places; should the run fail
  // or be killed before, the old library stays as it was.
  PendingFile index;
  PendingFile dupes;
  RescueScope dropPending(runtime, [&runtime, &index, &dupes] {
    DropPendingFile(*runtime.fileSystem, dupes);
    DropPendingFile(*runtime.fileSystem, index);
  });
  CompileOptions options;
  options.offsets = &offsets;
  options.pendingIndex = &index;
  int32_t tagCount = 0;
  options.tagCount = &tagCount;
  int32_t separatorCount = CompileIndex(runtime, settings, options);
  uint16_t listLength =
      ChooseListLength(settings.listLengthOption, separatorCount);
  WriteInitialDupeFile(runtime, settings, listLength, &dupes,
                       ReadOldDupeList(runtime, settings, tagCount));
  // The dupe file first: whatever instant a kill picks, the new index is
  // never there without its own dupe file. Until the index follows, the
  // old index meets the new list, tag numbers as any list holds (one
  // beyond its tag count blocks nothing), and the inserter works as ever.
  PutLibraryFileInPlace(runtime, dupes);
  PutLibraryFileInPlace(runtime, index);
  dropPending.Release();
  CheckIo(runtime, runtime.fileSystem->SyncDirectoryOf(index.finalName),
          SiteOf(sites::kCompilerIndex, FileOp::kSyncDirectory));
  // The old lists go only now: until the new one is in place, the old
  // library keeps its own.
  RemoveOtherDupeFiles(*runtime.fileSystem, settings, dupes.finalName);
  // The offset file names the index as it now stands under its name: a
  // rename counts as a change of the file.
  FinishTagOffsets(offsets, TagIndexName(settings.libraryPath, settings.mode));
  dropOffsets.Release();
  ReportCompile(runtime, settings, separatorCount, listLength);
  EndProgram(runtime, 0);
}

}  // namespace jqt
