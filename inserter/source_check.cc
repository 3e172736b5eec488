#include "inserter/source_check.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/dos_strings.h"
#include "common/library_files.h"
#include "common/separator_scan.h"
#include "common/sites.h"
#include "common/tag_offsets.h"
#include "common/text_file.h"
#include "inserter/run.h"

namespace jqt {

namespace {

// The header of the library's offset file, when there is a whole one.
bool ReadOffsetHeader(Platform& platform, const RunSettings& settings,
                      OffsetHeader* header) {
  FileId file = kNoFile;
  if (platform.OpenForReading(
          TagOffsetsName(settings.libraryPath, settings.mode), &file) !=
      kDosOk) {
    return false;
  }
  char bytes[kOffsetHeaderSize];
  size_t have = 0;
  bool read = true;
  while (read && have < sizeof bytes) {
    size_t got = 0;
    read = platform.ReadFile(file, bytes + have, sizeof bytes - have, &got) ==
               kDosOk &&
           got > 0;
    have += got;
  }
  platform.CloseFile(file);
  return read && DecodeOffsetHeader(bytes, header);
}

bool ModifiedAfter(const FileStamp& first, const FileStamp& second) {
  return std::pair(first.modifiedSeconds, first.modifiedNanoseconds) >
         std::pair(second.modifiedSeconds, second.modifiedNanoseconds);
}

// The bytes scanned at a time: the output arrays hold every separator
// line that fits in them.
constexpr size_t kScanPiece = 16 * 1024;

// What the scan of the source collects, as the compiler's scan does: a
// separator line is recorded once a later one shows it is not the file's
// last line.
struct TagScan {
  SeparatorScanState state;
  std::vector<int64_t> lines =
      std::vector<int64_t>(SeparatorCapacity(kScanPiece));
  std::vector<int64_t> offsets =
      std::vector<int64_t>(SeparatorCapacity(kScanPiece));
  int64_t pending = 0;  // the latest separator line, not yet recorded
  int64_t pendingOffset = 0;
};

void RecordTag(SourceTags* tags, int64_t line, int64_t offset) {
  // The index holds each start line as a 32-bit record.
  tags->startLines.push_back(static_cast<int32_t>(line));
  tags->offsets.push_back(offset);
}

void ScanPiece(const char* data, size_t size, TagScan& scan, SourceTags* tags) {
  for (size_t at = 0; at < size && !scan.state.ended; at += kScanPiece) {
    size_t found =
        ScanSeparators(data + at, std::min(kScanPiece, size - at), &scan.state,
                       scan.lines.data(), scan.offsets.data());
    for (size_t i = 0; i < found; ++i) {
      if (scan.pending != 0) RecordTag(tags, scan.pending, scan.pendingOffset);
      scan.pending = scan.lines[i];
      scan.pendingOffset = scan.offsets[i];
    }
  }
}

}  // namespace

bool SourceChangedSinceCompile(Run& run) {
  Platform& platform = *run.runtime.platform;
  const RunSettings& settings = run.settings;
  FileStamp source;
  FileStamp index;
  // Both names stood a moment ago: a failure here is a failure to read.
  CheckIo(run.runtime,
          platform.GetNameStamp(
              TagSourceName(settings.libraryPath, settings.mode), &source),
          SiteOf(sites::kCheckSource, FileOp::kSize));
  CheckIo(run.runtime,
          platform.GetNameStamp(
              TagIndexName(settings.libraryPath, settings.mode), &index),
          SiteOf(sites::kCountTags, FileOp::kSize));
  // The offset file knows the exact state of the source it was made from,
  // a change that kept the size and put the time back included.
  OffsetHeader header;
  if (ReadOffsetHeader(platform, settings, &header) && header.index == index) {
    return !(header.source == source);
  }
  return ModifiedAfter(source, index);
}

bool FindSourceTags(Run& run, SourceTags* tags) {
  Runtime& runtime = run.runtime;
  Platform& platform = *runtime.platform;
  const RunSettings& settings = run.settings;
  FileId file = kNoFile;
  if (platform.OpenForReading(
          TagSourceName(settings.libraryPath, settings.mode), &file) !=
      kDosOk) {
    return false;
  }
  CheckIo(runtime, platform.GetFileStamp(file, &tags->source),
          SiteOf(sites::kCheckSource, FileOp::kSize));
  tags->startLines.clear();
  tags->offsets.clear();
  RecordTag(tags, 0, 0);
  TagScan scan;
  std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
  bool first = true;
  while (!scan.state.ended) {
    size_t got = 0;
    CheckIo(runtime,
            platform.ReadFile(file, buffer.get(), kReadBufferSize, &got),
            SiteOf(sites::kCheckSource, FileOp::kRead));
    if (got == 0) break;
    size_t skip = 0;
    // As the compiler reads it: the first line begins past a byte-order
    // mark, so that a separator line there counts as one.
    if (std::exchange(first, false) &&
        std::string_view(buffer.get(), got).starts_with(kByteOrderMark)) {
      skip = kByteOrderMark.size();
      scan.state.offset = static_cast<int64_t>(skip);
    }
    ScanPiece(buffer.get() + skip, got - skip, scan, tags);
  }
  CheckIo(runtime, platform.CloseFile(file),
          SiteOf(sites::kCheckSource, FileOp::kClose));
  // The last separator line closes the last tag when it is the file's
  // last line; otherwise a tag follows it.
  if (scan.pending != 0 && scan.pending != LinesScanned(scan.state)) {
    RecordTag(tags, scan.pending, scan.pendingOffset);
  }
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
  Platform& platform = *run.runtime.platform;
  platform.WriteDiagnostic(JoinText(
      {platform.SystemName(
           TagSourceName(run.settings.libraryPath, run.settings.mode),
           NameKind::kComposed),
       ": changed since it was compiled; the tag is taken from the text as"
       " it is now: run JQTComp to compile it"}));
}

}  // namespace jqt
