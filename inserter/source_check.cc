#include "inserter/source_check.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/sites.h"
#include "common/tag_offsets.h"
#include "common/tag_scan.h"
#include "common/text_file.h"
#include "inserter/run.h"

namespace jqt {

namespace {

bool ModifiedAfter(const FileStamp& first, const FileStamp& second) {
  return std::pair(first.modifiedSeconds, first.modifiedNanoseconds) >
         std::pair(second.modifiedSeconds, second.modifiedNanoseconds);
}

void RecordTag(SourceTags* tags, int64_t line, int64_t offset) {
  // The index holds each start line as a 32-bit record.
  tags->startLines.push_back(static_cast<int32_t>(line));
  tags->offsets.push_back(offset);
}

}  // namespace

bool SourceChangedSinceCompile(Run& run) {
  FileSystem& fileSystem = *run.runtime.fileSystem;
  const RunSettings& settings = run.settings;
  FileStamp source;
  // The name stood a moment ago: a failure here is a failure to read.
  CheckIo(run.runtime,
          fileSystem.GetNameStamp(
              TagSourceName(settings.libraryPath, settings.mode), &source),
          SiteOf(sites::kCheckSource, FileOp::kSize));
  // The very index the run reads its records from; the rendering holds the
  // offset file against this stamp again.
  CheckIo(run.runtime, fileSystem.GetFileStamp(run.index.file, &run.indexStamp),
          SiteOf(sites::kCountTags, FileOp::kSize));
  run.indexStamped = true;
  // The offset file knows the exact state of the source it was made from,
  // a change that kept the size and put the time back included. It stays
  // open for the rendering, which reads the tag's record from it.
  OpenTagOffsets& offsets = run.offsets;
  if (offsets.file != kNoFile ||
      OpenOffsetFile(*run.runtime.fileSystem, settings.libraryPath,
                     settings.mode, &offsets)) {
    if (offsets.header.index == run.indexStamp) {
      return !(offsets.header.source == source);
    }
  }
  return ModifiedAfter(source, run.indexStamp);
}

bool FindSourceTags(Run& run, SourceTags* tags) {
  Runtime& runtime = run.runtime;
  FileSystem& fileSystem = *runtime.fileSystem;
  const RunSettings& settings = run.settings;
  FileId file = kNoFile;
  if (fileSystem.OpenForReading(
          TagSourceName(settings.libraryPath, settings.mode), &file) !=
      kDosOk) {
    return false;
  }
  CheckIo(runtime, fileSystem.GetFileStamp(file, &tags->source),
          SiteOf(sites::kCheckSource, FileOp::kSize));
  tags->startLines.clear();
  tags->offsets.clear();
  RecordTag(tags, 0, 0);
  // Scanned as the compiler scans it, from its first line past a
  // byte-order mark.
  TextReader source;
  StartTextReader(source, runtime, file, sites::kCheckSource);
  source.dropByteOrderMark = true;
  ScanTagStarts(source, 0,
                [tags](int64_t, const int64_t* lines, const int64_t* offsets,
                       size_t count) {
                  for (size_t i = 0; i < count; ++i) {
                    RecordTag(tags, lines[i], offsets[i]);
                  }
                });
  CloseTextReader(source);
  return true;
}

void CheckSourceIsCompiled(Run& run) {
  if (!SourceChangedSinceCompile(run)) return;
  SourceTags& tags = run.sourceTags;
  // A source that cannot be opened (a FIFO, say) fails where the tag is
  // read from it, with that step's report.
  if (!FindSourceTags(run, &tags)) return;
  tags.stale = true;
  // A tag count is 32-bit, as the index's.
  run.tagCount =
      static_cast<int32_t>(std::min<size_t>(tags.startLines.size(), INT32_MAX));
  FileSystem& fileSystem = *run.runtime.fileSystem;
  Process& process = *run.runtime.process;
  process.WriteDiagnostic(JoinText(
      {fileSystem.SystemName(
           TagSourceName(run.settings.libraryPath, run.settings.mode),
           NameKind::kComposed),
       ": changed since it was compiled; the tag is taken from the text as"
       " it is now: run JQTComp to compile it"}));
}

}  // namespace jqt
