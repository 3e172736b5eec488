#include "common/tag_offsets.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/buffered_file.h"
#include "common/byte_scan.h"
#include "common/dos_strings.h"

namespace jqt {

namespace {

constexpr char kMagic[8] = {'J', 'Q', 'T', 'O', 'F', 'F', 'S', 26};
constexpr size_t kHeaderCheckAt = kOffsetHeaderSize - 8;

void PutNumber(char* bytes, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(value >> (8 * i));
  }
}

uint64_t GetNumber(const char* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i]))
             << (8 * i);
  }
  return value;
}

// The finalizer of splitmix64: every bit of the input moves about half the
// bits of the output, so a changed or shifted byte shows in the check.
uint64_t Mix(uint64_t value) {
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

uint64_t CheckBytes(const char* bytes, size_t size) {
  uint64_t check = 0x4A5154u;
  for (size_t i = 0; i < size; i += 8) {
    check = Mix(check ^ GetNumber(bytes + i, 8));
  }
  return check;
}

// One mix over the three numbers, each first spread by its own odd factor
// (which keeps every value apart), so that a record moved to another tag,
// or left behind by another source, fails.
uint64_t RecordCheck(int64_t tagNumber, int32_t startLine, int64_t offset) {
  uint64_t value = static_cast<uint64_t>(tagNumber) * 0x9E3779B97F4A7C15u ^
                   static_cast<uint64_t>(static_cast<uint32_t>(startLine)) *
                       0xC2B2AE3D27D4EB4Fu ^
                   static_cast<uint64_t>(offset) * 0x165667B19E3779F9u;
  return Mix(value) >> 40;
}

// The records of @a count tags from @a firstTag on, into @a bytes. The
// checks take five 64-bit multiplications a record, which is most of the
// compiler's work after its scan: with AVX-512 they are made eight at a
// time.
inline void EncodeRecordsHere(int64_t firstTag, const int64_t* startLines,
                              const int64_t* offsets, size_t count,
                              char* bytes) {
  for (size_t i = 0; i < count; ++i) {
    uint64_t record =
        static_cast<uint64_t>(offsets[i]) |
        RecordCheck(firstTag + static_cast<int64_t>(i),
                    static_cast<int32_t>(startLines[i]), offsets[i])
            << 40;
    // Least significant byte first: on such a processor that is a plain
    // store, which the compiler keeps in the vector registers.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes + i * kOffsetRecordSize, &record, sizeof record);
    } else {
      PutNumber(bytes + i * kOffsetRecordSize, record, 8);
    }
  }
}

void EncodeRecordsPlainly(int64_t firstTag, const int64_t* startLines,
                          const int64_t* offsets, size_t count, char* bytes) {
  EncodeRecordsHere(firstTag, startLines, offsets, count, bytes);
}

using EncodeRecordsFunction = void (*)(int64_t, const int64_t*, const int64_t*,
                                       size_t, char*);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx512f,avx512dq,avx512vl"), flatten)) void
EncodeRecordsAvx512(int64_t firstTag, const int64_t* startLines,
                    const int64_t* offsets, size_t count, char* bytes) {
  EncodeRecordsHere(firstTag, startLines, offsets, count, bytes);
}
#endif

EncodeRecordsFunction BestEncodeRecords() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (BestScanLevel() >= ScanLevel::kAvx512) return EncodeRecordsAvx512;
#endif
  return EncodeRecordsPlainly;
}

void PutStamp(char* bytes, const FileStamp& stamp) {
  const uint64_t fields[] = {static_cast<uint64_t>(stamp.size),
                             static_cast<uint64_t>(stamp.modifiedSeconds),
                             static_cast<uint64_t>(stamp.modifiedNanoseconds),
                             static_cast<uint64_t>(stamp.changedSeconds),
                             static_cast<uint64_t>(stamp.changedNanoseconds),
                             stamp.inode,
                             stamp.device};
  for (uint64_t field : fields) {
    PutNumber(bytes, field, 8);
    bytes += 8;
  }
}

FileStamp GetStamp(const char* bytes) {
  FileStamp stamp;
  auto next = [&bytes] {
    uint64_t value = GetNumber(bytes, 8);
    bytes += 8;
    return value;
  };
  stamp.size = static_cast<int64_t>(next());
  stamp.modifiedSeconds = static_cast<int64_t>(next());
  stamp.modifiedNanoseconds = static_cast<int64_t>(next());
  stamp.changedSeconds = static_cast<int64_t>(next());
  stamp.changedNanoseconds = static_cast<int64_t>(next());
  stamp.inode = next();
  stamp.device = next();
  return stamp;
}

// Reads exactly @a size bytes at the file's current place.
bool ReadExactly(FileSystem& fileSystem, FileId file, char* bytes,
                 size_t size) {
  while (size > 0) {
    size_t got = 0;
    if (fileSystem.ReadFile(file, bytes, size, &got) != kDosOk || got == 0) {
      return false;
    }
    bytes += got;
    size -= got;
  }
  return true;
}

// Reads exactly @a size bytes from byte @a offset on, the file's place
// left where it was.
bool ReadExactlyAt(FileSystem& fileSystem, FileId file, int64_t offset,
                   char* bytes, size_t size) {
  while (size > 0) {
    size_t got = 0;
    if (fileSystem.ReadFileAt(file, offset, bytes, size, &got) != kDosOk ||
        got == 0) {
      return false;
    }
    bytes += got;
    size -= got;
    offset += static_cast<int64_t>(got);
  }
  return true;
}

bool FlushOffsets(TagOffsetWriter& writer) {
  if (writer.failed || writer.buffered == 0) return !writer.failed;
  writer.failed =
      writer.runtime->fileSystem->WriteFile(writer.file, writer.buffer.data(),
                                            writer.buffered) != kDosOk;
  writer.buffered = 0;
  return !writer.failed;
}

// The stamp of the file as it stands under its name now.
bool StampOfFile(FileSystem& fileSystem, std::string_view name,
                 FileStamp* stamp) {
  FileId file = kNoFile;
  if (fileSystem.OpenForReading(name, &file) != kDosOk) return false;
  bool stamped = fileSystem.GetFileStamp(file, stamp) == kDosOk;
  (void)fileSystem.CloseFile(file);
  return stamped;
}

// The index's stamp: as the caller took it, else of the open index, else
// of the file under the index's name.
bool StampOfIndex(FileSystem& fileSystem, const TagLookup& lookup,
                  FileStamp* index) {
  if (lookup.indexStamp != nullptr) {
    *index = *lookup.indexStamp;
    return true;
  }
  if (lookup.index != kNoFile) {
    return fileSystem.GetFileStamp(lookup.index, index) == kDosOk;
  }
  return StampOfFile(fileSystem, TagIndexName(lookup.libraryPath, lookup.mode),
                     index);
}

// Whether the header describes the open source and the index as they are.
bool HeaderMatches(FileSystem& fileSystem, const TagLookup& lookup,
                   const OffsetHeader& header, int64_t fileSize) {
  FileStamp source;
  FileStamp index;
  return header.tagCount == lookup.tagCount &&
         fileSize ==
             static_cast<int64_t>(kOffsetHeaderSize) +
                 header.tagCount * static_cast<int64_t>(kOffsetRecordSize) &&
         (lookup.sourceStamp != nullptr
              ? *lookup.sourceStamp == header.source
              : fileSystem.GetFileStamp(lookup.source, &source) == kDosOk &&
                    source == header.source) &&
         StampOfIndex(fileSystem, lookup, &index) && index == header.index &&
         index.size / 4 == static_cast<int64_t>(lookup.tagCount);
}

// Reads the header of the offset file @a file, at its start, into
// @a header, and the file's size into @a size.
bool ReadOffsetFileHeader(FileSystem& fileSystem, FileId file,
                          OffsetHeader* header, int64_t* size) {
  char head[kOffsetHeaderSize];
  return ReadExactly(fileSystem, file, head, sizeof head) &&
         DecodeOffsetHeader(head, header) &&
         fileSystem.GetFileSize(file, size) == kDosOk;
}

// The offset of the tag @a lookup names, by the record in the offset file
// @a file whose header, read already, is @a header.
bool ReadTagOffsetRecord(FileSystem& fileSystem, FileId file,
                         const OffsetHeader& header, int64_t fileSize,
                         const TagLookup& lookup, int64_t* offset) {
  if (!HeaderMatches(fileSystem, lookup, header, fileSize) ||
      lookup.tagNumber < 0 || lookup.tagNumber >= header.tagCount) {
    return false;
  }
  char record[kOffsetRecordSize];
  int64_t at = static_cast<int64_t>(kOffsetHeaderSize) +
               lookup.tagNumber * static_cast<int64_t>(kOffsetRecordSize);
  return ReadExactlyAt(fileSystem, file, at, record, sizeof record) &&
         DecodeOffsetRecord(record, lookup.tagNumber, lookup.startLine,
                            offset) &&
         *offset < header.source.size;
}

bool ReadTagOffset(FileSystem& fileSystem, FileId file, const TagLookup& lookup,
                   int64_t* offset) {
  OffsetHeader header;
  int64_t fileSize = 0;
  return ReadOffsetFileHeader(fileSystem, file, &header, &fileSize) &&
         ReadTagOffsetRecord(fileSystem, file, header, fileSize, lookup,
                             offset);
}

}  // namespace

bool ChangedWellBefore(const FileStamp& stamp, const FileStamp& fresh) {
  constexpr int64_t kNanosecondsPerSecond = 1000000000;
  constexpr int64_t kMargin = 20 * 1000000;
  // In seconds first: the difference in nanoseconds could overflow.
  int64_t seconds = fresh.changedSeconds - stamp.changedSeconds;
  if (seconds > 1) return true;
  if (seconds < -1) return false;
  int64_t nanoseconds = seconds * kNanosecondsPerSecond +
                        fresh.changedNanoseconds - stamp.changedNanoseconds;
  return nanoseconds >= kMargin;
}

std::string TagOffsetsName(std::string_view libraryPath, TagMode mode) {
  return JoinText({libraryPath, PrefixOf(mode), ".OFS"});
}

void EncodeOffsetHeader(const OffsetHeader& header,
                        char bytes[kOffsetHeaderSize]) {
  std::memcpy(bytes, kMagic, sizeof kMagic);
  PutNumber(bytes + 8, kOffsetFileVersion, 4);
  PutNumber(bytes + 12, kOffsetRecordSize, 4);
  PutNumber(bytes + 16, static_cast<uint64_t>(header.tagCount), 8);
  PutStamp(bytes + 24, header.source);
  PutStamp(bytes + 80, header.index);
  PutNumber(bytes + kHeaderCheckAt, CheckBytes(bytes, kHeaderCheckAt), 8);
}

bool DecodeOffsetHeader(const char bytes[kOffsetHeaderSize],
                        OffsetHeader* header) {
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
      GetNumber(bytes + 8, 4) != kOffsetFileVersion ||
      GetNumber(bytes + 12, 4) != kOffsetRecordSize ||
      GetNumber(bytes + kHeaderCheckAt, 8) !=
          CheckBytes(bytes, kHeaderCheckAt)) {
    return false;
  }
  header->tagCount = static_cast<int64_t>(GetNumber(bytes + 16, 8));
  header->source = GetStamp(bytes + 24);
  header->index = GetStamp(bytes + 80);
  return header->tagCount >= 0;
}

void EncodeOffsetRecord(int64_t tagNumber, int32_t startLine, int64_t offset,
                        char bytes[kOffsetRecordSize]) {
  PutNumber(bytes,
            static_cast<uint64_t>(offset) |
                RecordCheck(tagNumber, startLine, offset) << 40,
            8);
}

bool DecodeOffsetRecord(const char bytes[kOffsetRecordSize], int64_t tagNumber,
                        int32_t startLine, int64_t* offset) {
  uint64_t record = GetNumber(bytes, 8);
  int64_t value = static_cast<int64_t>(record & (kOffsetLimit - 1));
  if (record >> 40 != RecordCheck(tagNumber, startLine, value)) {
    return false;
  }
  *offset = value;
  return true;
}

// How long the writer waits at a time for the clock to move on past a
// source's latest change, and how often: ChangedWellBefore asks for 20 ms,
// and a source whose change time lies further ahead (a file server whose
// clock runs ahead of this one) gets no offset file rather than a long
// wait.
constexpr int kClockPause = 5;
constexpr int kMostClockPauses = 50;

void StartTagOffsets(TagOffsetWriter& writer, Runtime& runtime,
                     std::string_view libraryPath, TagMode mode,
                     FileId source) {
  writer = TagOffsetWriter();
  writer.runtime = &runtime;
  writer.finalName = TagOffsetsName(libraryPath, mode);
  FileSystem& fileSystem = *runtime.fileSystem;
  Process& process = *runtime.process;
  if (fileSystem.GetFileStamp(source, &writer.source) != kDosOk) {
    writer.failed = true;
    return;
  }
  // The old file was made for the index as it was, which is about to be
  // written anew: it is taken over, under a name of its own, and written
  // over in place. A file made anew would need room found for each of its
  // pages, and the old one's freed, which costs about as much as all the
  // rest of the compile's writing. What cannot be taken (a link, a file
  // with a second name, a read-only file) stays, and the file is made anew
  // under a name of its own, exclusively, never through a link. Either way
  // what a run that was cut off left under such a name goes first.
  // The old file leaves its name at once in any case: from the moment the
  // new index is in place it would describe an index that is gone. One
  // not taken over goes, where it may (a link goes as a link); a
  // read-only one stays, and the rename over it is refused at the end.
  writer.tookOver =
      fileSystem.TakeOverFile(writer.finalName, kOffsetsTempPattern,
                              &writer.tempName, &writer.file) == kDosOk;
  if (!writer.tookOver) {
    (void)fileSystem.EraseFile(writer.finalName);
    if (fileSystem.CreateFreshFile(writer.finalName, kOffsetsTempPattern, "",
                                   &writer.tempName, &writer.file) != kDosOk) {
      writer.failed = true;
      return;
    }
  }
  // The header's place, written at once: the file's stamp then tells the
  // time now, to judge the source's by. The header itself is written once
  // the stamps are known. A source changed only just now could change
  // again within the same step of the file system's clock, unseen: the
  // clock is waited out, before a byte of the source is read, and the
  // source's stamp taken anew.
  for (int pause = 0;; ++pause) {
    char place[kOffsetHeaderSize] = {};
    FileStamp fresh;
    if ((pause > 0 && fileSystem.SeekFile(writer.file, 0) != kDosOk) ||
        fileSystem.WriteFile(writer.file, place, sizeof place) != kDosOk ||
        fileSystem.GetFileStamp(writer.file, &fresh) != kDosOk ||
        fileSystem.GetFileStamp(source, &writer.source) != kDosOk ||
        pause == kMostClockPauses) {
      AbandonTagOffsets(writer);
      return;
    }
    if (ChangedWellBefore(writer.source, fresh)) break;
    process.Pause(kClockPause);
  }
  writer.buffer.assign(kWriteBufferSize, '\0');
  writer.buffered = 0;
}

void AddTagOffset(TagOffsetWriter& writer, int32_t startLine, int64_t offset) {
  if (writer.failed) return;
  if (offset >= kOffsetLimit) {
    AbandonTagOffsets(writer);
    return;
  }
  EncodeOffsetRecord(writer.tagCount, startLine, offset,
                     writer.buffer.data() + writer.buffered);
  writer.buffered += kOffsetRecordSize;
  ++writer.tagCount;
  if (writer.buffered == writer.buffer.size()) FlushOffsets(writer);
}

void AddTagOffsets(TagOffsetWriter& writer, const int64_t* startLines,
                   const int64_t* offsets, size_t count) {
  // The offsets grow, so the last tells whether all fit a record; the
  // records then go into the buffer as many at a time as it has room for.
  if (writer.failed || count == 0) return;
  if (offsets[count - 1] >= kOffsetLimit) {
    AbandonTagOffsets(writer);
    return;
  }
  while (count > 0 && !writer.failed) {
    size_t room = (writer.buffer.size() - writer.buffered) / kOffsetRecordSize;
    size_t batch = std::min(room, count);
    static const EncodeRecordsFunction encode = BestEncodeRecords();
    encode(writer.tagCount, startLines, offsets, batch,
           writer.buffer.data() + writer.buffered);
    writer.buffered += batch * kOffsetRecordSize;
    writer.tagCount += static_cast<int64_t>(batch);
    startLines += batch;
    offsets += batch;
    count -= batch;
    if (writer.buffered == writer.buffer.size()) FlushOffsets(writer);
  }
}

void CheckTagOffsetSource(TagOffsetWriter& writer, FileId source) {
  if (writer.failed) return;
  FileStamp now;
  if (writer.runtime->fileSystem->GetFileStamp(source, &now) != kDosOk ||
      now != writer.source) {
    AbandonTagOffsets(writer);
  }
}

bool FinishTagOffsets(TagOffsetWriter& writer, std::string_view indexName) {
  if (writer.runtime == nullptr) return false;
  FileSystem& fileSystem = *writer.runtime->fileSystem;
  OffsetHeader header{writer.tagCount, writer.source, FileStamp()};
  if (writer.failed || !StampOfFile(fileSystem, indexName, &header.index)) {
    AbandonTagOffsets(writer);
    return false;
  }
  char head[kOffsetHeaderSize];
  EncodeOffsetHeader(header, head);
  // A file taken over may be longer than the new one. It is forced to the
  // disk before it takes its name, so that a power cut never leaves a
  // file there whose header was written but not its records.
  bool written =
      FlushOffsets(writer) && fileSystem.CutFile(writer.file) == kDosOk &&
      fileSystem.SeekFile(writer.file, 0) == kDosOk &&
      fileSystem.WriteFile(writer.file, head, sizeof head) == kDosOk &&
      fileSystem.SyncFile(writer.file) == kDosOk;
  bool closed = fileSystem.CloseFile(writer.file) == kDosOk;
  writer.file = kNoFile;
  if (!written || !closed ||
      fileSystem.ReplaceFile(writer.tempName, writer.finalName) != kDosOk) {
    AbandonTagOffsets(writer);
    return false;
  }
  writer.tempName = StoredName();
  (void)fileSystem.SyncDirectoryOf(writer.finalName);
  return true;
}

void AbandonTagOffsets(TagOffsetWriter& writer) {
  if (writer.runtime == nullptr) return;
  FileSystem& fileSystem = *writer.runtime->fileSystem;
  if (writer.file != kNoFile) (void)fileSystem.CloseFile(writer.file);
  writer.file = kNoFile;
  if (!std::string_view(writer.tempName).empty()) {
    (void)fileSystem.EraseEvenReadOnlyFile(
        std::exchange(writer.tempName, StoredName()));
  }
  writer.failed = true;
}

bool OpenOffsetFile(FileSystem& fileSystem, std::string_view libraryPath,
                    TagMode mode, OpenTagOffsets* offsets) {
  FileId file = kNoFile;
  if (fileSystem.OpenForReading(TagOffsetsName(libraryPath, mode), &file) !=
      kDosOk) {
    return false;
  }
  if (!ReadOffsetFileHeader(fileSystem, file, &offsets->header,
                            &offsets->size)) {
    (void)fileSystem.CloseFile(file);
    return false;
  }
  offsets->file = file;
  return true;
}

bool FindTagOffset(FileSystem& fileSystem, const TagLookup& lookup,
                   int64_t* offset) {
  if (lookup.offsets != nullptr) {
    const OpenTagOffsets& held = *lookup.offsets;
    return ReadTagOffsetRecord(fileSystem, held.file, held.header, held.size,
                               lookup, offset);
  }
  FileId file = kNoFile;
  if (fileSystem.OpenForReading(TagOffsetsName(lookup.libraryPath, lookup.mode),
                                &file) != kDosOk) {
    return false;
  }
  bool found = ReadTagOffset(fileSystem, file, lookup, offset);
  (void)fileSystem.CloseFile(file);
  return found;
}

}  // namespace jqt
