// The byte offset file of a library (JQT.OFS / JQH.OFS): where in the tag
// source the separator line before each tag begins, so that the inserter
// can go straight to a tag instead of reading the source from its start.
//
// It is a cache beside the tag index, written by the compiler. A header
// names the exact source and index it was made from (their stamps: size,
// modification and change time, inode and device) and the tag count; each
// record carries a check over its tag number, start line and offset. The
// inserter uses a record only when all of that still matches; in every
// other case (no file, a short or garbled one, another version, a source
// or index changed since) it reads the source from its start, as it would
// without the file. Nothing about the file is ever an error of a run.
//
// Layout, every number stored least significant byte first:
//   header, 144 bytes:
//     0    8  "JQTOFFS" and a Ctrl-Z
//     8    4  version (1)
//     12   4  record size (8)
//     16   8  tag count
//     24  56  source stamp: size, modified s, ns, changed s, ns, inode, device
//     80  56  index stamp, the same fields
//     136  8  check over bytes 0 to 135
//   then one 8-byte record per tag, in tag order: a 64-bit number whose
//   low 40 bits are the byte offset of the line before the tag (0 for tag
//   0) and whose high 24 bits are a check over the tag number, its start
//   line and the offset.
#ifndef JQT_COMMON_TAG_OFFSETS_H_
#define JQT_COMMON_TAG_OFFSETS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/library_files.h"
#include "common/runtime.h"

namespace jqt {

constexpr size_t kOffsetHeaderSize = 144;
constexpr size_t kOffsetRecordSize = 8;
/// Offsets from this on do not fit a record: a source so large gets no
/// offset file.
constexpr int64_t kOffsetLimit = int64_t{1} << 40;
constexpr uint32_t kOffsetFileVersion = 1;

/// libraryPath + "JQT.OFS" (header mode "JQH.OFS").
std::string TagOffsetsName(std::string_view libraryPath, TagMode mode);

struct OffsetHeader {
  int64_t tagCount = 0;
  FileStamp source;
  FileStamp index;
};

/// Whether a file whose stamp is @a stamp would show any later change in
/// its stamp, judged by the stamp of a file made just now, @a fresh: its
/// change time must lie well before (20 ms, more than the step of any file
/// system's clock). A change in the same step of the clock as the last one
/// would leave the change time as it is.
bool ChangedWellBefore(const FileStamp& stamp, const FileStamp& fresh);

/// The header's bytes, its check included.
void EncodeOffsetHeader(const OffsetHeader& header,
                        char bytes[kOffsetHeaderSize]);

/// Reads a header; false when the bytes are not one of this version or
/// their check fails.
bool DecodeOffsetHeader(const char bytes[kOffsetHeaderSize],
                        OffsetHeader* header);

/// The record of tag @a tagNumber, which starts after line @a startLine of
/// the source, that line beginning at byte @a offset.
void EncodeOffsetRecord(int64_t tagNumber, int32_t startLine, int64_t offset,
                        char bytes[kOffsetRecordSize]);

/// The offset from a record, if its check holds for this tag and start
/// line.
bool DecodeOffsetRecord(const char bytes[kOffsetRecordSize], int64_t tagNumber,
                        int32_t startLine, int64_t* offset);

/// Writes the offset file as the compiler finds the separator lines: into
/// a new temporary file beside the index, put in place by
/// FinishTagOffsets. Every failure only makes it give up quietly.
struct TagOffsetWriter {
  Runtime* runtime = nullptr;
  FileId file = kNoFile;
  StoredName tempName;  // drawn when it is made; empty until then
  std::string finalName;
  std::vector<char> buffer;  // of a fixed size, filled from the front
  size_t buffered = 0;
  bool tookOver = false;  // the old file is being written over
  int64_t tagCount = 0;
  FileStamp source;  // the state of the source the records describe
  bool failed = false;
};

/// Starts the file for the library at @a libraryPath, whose source is open
/// as @a source: temporaries left by earlier runs are erased, and the old
/// offset file, which describes the index about to be replaced, becomes
/// the new one's temporary under a name no other file has, to be written
/// over in place; where it cannot (a link, a read-only file, another
/// user's file), the old file is erased where it may be and the temporary
/// is created exclusively. Either way the old file leaves its name. A
/// source changed only just now is waited for (a few milliseconds) until
/// a second change would show in its stamp, before any of it is read.
void StartTagOffsets(TagOffsetWriter& writer, Runtime& runtime,
                     std::string_view libraryPath, TagMode mode, FileId source);

/// Adds the record of the next tag.
void AddTagOffset(TagOffsetWriter& writer, int32_t startLine, int64_t offset);

/// Adds the records of the next @a count tags, their start lines (each
/// taken modulo 2^32) and offsets given in two arrays.
void AddTagOffsets(TagOffsetWriter& writer, const int64_t* startLines,
                   const int64_t* offsets, size_t count);

/// Gives up unless the source, open as @a source, is still in the state
/// it was when the offsets began: an edit while they were taken would make
/// them describe neither the old text nor the new.
void CheckTagOffsetSource(TagOffsetWriter& writer, FileId source);

/// Writes the header, naming the index @a indexName as it now stands,
/// forces the file to the disk and renames it into place, replacing
/// whatever stands there. Returns whether the file is now in place.
bool FinishTagOffsets(TagOffsetWriter& writer, std::string_view indexName);

/// Closes and erases the temporary file, leaving any old offset file not
/// taken over as it is (it names another state of the source or index, so
/// it goes unused).
void AbandonTagOffsets(TagOffsetWriter& writer);

/// The library's offset file, held open once its header is read.
struct OpenTagOffsets {
  FileId file = kNoFile;
  OffsetHeader header;
  int64_t size = 0;  // of the whole file, as it was when the header was read
};

/// Opens the library's offset file and reads its header into @a offsets;
/// false, with nothing left open, when there is no whole header of this
/// version. The caller closes offsets->file.
bool OpenOffsetFile(FileSystem& fileSystem, std::string_view libraryPath,
                    TagMode mode, OpenTagOffsets* offsets);

/// What the inserter knows of the library when it looks a tag up.
struct TagLookup {
  std::string_view libraryPath;
  TagMode mode = TagMode::kTagline;
  FileId source = kNoFile;  // the open tag source
  int32_t tagCount = 0;
  int32_t tagNumber = 0;
  int32_t startLine = 0;
  /// The open tag index, where the caller holds it; else the index is
  /// opened by its name.
  FileId index = kNoFile;
  /// The open source's stamp, where the caller has just taken it.
  const FileStamp* sourceStamp = nullptr;
  /// The open index's stamp, where the caller has taken it since it opened
  /// the index.
  const FileStamp* indexStamp = nullptr;
  /// The offset file, where the caller holds it open with its header read;
  /// else it is opened by its name.
  const OpenTagOffsets* offsets = nullptr;
};

/// The byte offset of the line before the tag (the separator line that
/// ends the tag before it), when the offset file is there and still
/// describes the open source and the index exactly.
bool FindTagOffset(FileSystem& fileSystem, const TagLookup& lookup,
                   int64_t* offset);

}  // namespace jqt

#endif  // JQT_COMMON_TAG_OFFSETS_H_
