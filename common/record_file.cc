/*
 * Reads and writes 4-byte integers on top of the buffered file layer. Writes are encoded and
 * handed to WriteBytes, while counting, seeking and reading go straight to the file system with
 * the same file id. The two ways of opening an existing file share one helper, and the two ways of
 * reading share one loop. Platform results go through CheckIo with the file's site and the
 * operation that was tried.
 */
#include "common/record_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace jqt {

void EncodeRecord(int32_t value, char bytes[kRecordSize]) {
  // Unsigned, so that the shifts work on the plain bit pattern: 999 is 0x3E7 and becomes E7 03 00
  // 00, and -1 becomes four FF bytes.
  uint32_t bits = static_cast<uint32_t>(value);
  for (size_t i = 0; i < kRecordSize; ++i) {
    bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
}

int32_t DecodeRecord(const char bytes[kRecordSize]) {
  uint32_t bits = 0;
  for (size_t i = 0; i < kRecordSize; ++i) {
    // The step through uint8_t matters where char is signed: E7 would otherwise widen to FFFFFFE7
    // and set the bits of the higher bytes.
    bits |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  }
  return static_cast<int32_t>(bits);
}

namespace {

// Starts @a records on the existing file @a name, opened by @a code (the
// platform's open call, already made into @a file).
void StartOpenedRecordFile(RecordFile& records, Runtime& runtime,
                           std::string_view name, Site site,
                           const IoResult& code, FileId file) {
  // Checked before the start, so that a failed open does not set up a record file on kNoFile.
  CheckIo(runtime, code, SiteOf(site, FileOp::kOpen));
  StartRecordFile(records, runtime, file, site);
  records.name = name;
}

}  // namespace

void OpenRecordFile(RecordFile& records, Runtime& runtime,
                    std::string_view name, Site site) {
  FileId file = kNoFile;
  IoResult code = runtime.fileSystem->OpenForUpdate(name, &file);
  StartOpenedRecordFile(records, runtime, name, site, code, file);
}

void OpenRecordFileForReading(RecordFile& records, Runtime& runtime,
                              std::string_view name, Site site) {
  FileId file = kNoFile;
  IoResult code = runtime.fileSystem->OpenForReading(name, &file);
  StartOpenedRecordFile(records, runtime, name, site, code, file);
}

void CreateRecordFile(RecordFile& records, Runtime& runtime,
                      std::string_view name, NameKind kind, Site site) {
  OpenBufferedFile(records, runtime, name, kind, WriteStart::kEmptied, site);
}

void RewriteRecordFile(RecordFile& records, Runtime& runtime,
                       std::string_view name, NameKind kind, Site site) {
  OpenBufferedFile(records, runtime, name, kind, WriteStart::kOverOldBytes,
                   site);
}

void StartRecordFile(RecordFile& records, Runtime& runtime, FileId file,
                     Site site) {
  StartBufferedFile(records, runtime, file, site);
}

int64_t CountRecords(RecordFile& records) {
  int64_t size = 0;
  CheckIo(*records.runtime,
          records.runtime->fileSystem->GetFileSize(records.file, &size),
          SiteOf(records.site, FileOp::kSize));
  // The division drops a partial record: 11 bytes count as 2.
  return size / static_cast<int64_t>(kRecordSize);
}

void SeekRecord(RecordFile& records, int64_t index) {
  CheckIo(*records.runtime,
          records.runtime->fileSystem->SeekFile(
              records.file, index * static_cast<int64_t>(kRecordSize)),
          SiteOf(records.site, FileOp::kSeek));
}

namespace {

// Reads @a count records from byte @a offset on, or, where @a offset is
// below 0, from the file's place.
void ReadRecordsFrom(RecordFile& records, int64_t offset, int32_t* values,
                     size_t count) {
  FileSystem& fileSystem = *records.runtime->fileSystem;
  // All bytes are gathered here before any is decoded, so a read that fails leaves the caller's
  // values untouched.
  std::vector<char> bytes(count * kRecordSize);
  size_t filled = 0;
  // One read may bring fewer bytes than asked for, so the loop goes on until the buffer is full. A
  // count of 0 reads nothing.
  while (filled < bytes.size()) {
    size_t got = 0;
    char* into = bytes.data() + filled;
    size_t size = bytes.size() - filled;
    // ReadFile moves the file's place itself, but ReadFileAt needs the bytes already received
    // added. For 3 records from offset 40, a first read of 5 bytes is followed by one of 7 bytes
    // at 45.
    CheckIo(*records.runtime,
            offset < 0
                ? fileSystem.ReadFile(records.file, into, size, &got)
                : fileSystem.ReadFileAt(records.file,
                                        offset + static_cast<int64_t>(filled),
                                        into, size, &got),
            SiteOf(records.site, FileOp::kRead));
    // No bytes and no error means the end of the file; without this exit the loop would never
    // finish.
    if (got == 0) {
      Runtime& runtime = *records.runtime;
      std::string reason =
          "ends before the records it should hold (a short or damaged file;"
          " JQTComp makes the library's files anew)";
      // The name is set only by the calls that open an existing file, so a file started from a
      // caller's id gives the reason alone.
      if (!records.name.empty()) {
        reason =
            runtime.fileSystem->SystemName(records.name, NameKind::kTyped) +
            ": " + reason;
      }
      // The read itself succeeded and has no failure code to pass on, so the code is supplied
      // here. The call does not return.
      FailIoTelling(runtime, kDosReadError, SiteOf(records.site, FileOp::kRead),
                    reason);
    }
    filled += got;
  }
  for (size_t i = 0; i < count; ++i) {
    values[i] = DecodeRecord(bytes.data() + i * kRecordSize);
  }
}

}  // namespace

void ReadRecordsAt(RecordFile& records, int64_t index, int32_t* values,
                   size_t count) {
  // The index must not be negative: a negative offset would read from the file's place instead.
  ReadRecordsFrom(records, index * static_cast<int64_t>(kRecordSize), values,
                  count);
}

void ReadRecords(RecordFile& records, int32_t* values, size_t count) {
  // The -1 is not a position; it selects reading on from the file's place.
  ReadRecordsFrom(records, -1, values, count);
}

void WriteRecord(RecordFile& records, int32_t value) {
  char bytes[kRecordSize];
  EncodeRecord(value, bytes);
  WriteBytes(records, std::string_view(bytes, kRecordSize));
}

void EncodeRecords(const int64_t* values, size_t count, char* bytes) {
  // The narrowing to 32 bits keeps the value modulo 2^32, so 4294967301 is stored as 5.
  for (size_t i = 0; i < count; ++i) {
    // Least significant byte first: on such a processor a plain store,
    // which the compiler makes a few values at a time.
    uint32_t bits = static_cast<uint32_t>(values[i]);
    if constexpr (std::endian::native == std::endian::little) {
      // A byte copy, because the target need not be aligned for a 32-bit store.
      std::memcpy(bytes + i * kRecordSize, &bits, sizeof bits);
    } else {
      EncodeRecord(static_cast<int32_t>(bits), bytes + i * kRecordSize);
    }
  }
}

void WriteRecords(RecordFile& records, const int64_t* values, size_t count) {
  constexpr size_t kBatch = 1024;
  char bytes[kBatch * kRecordSize];
  for (size_t done = 0; done < count;) {
    // The last batch takes what is left: 2500 values go out as 1024, 1024 and 452, so the stack
    // buffer never needs more than 4096 bytes.
    size_t batch = std::min(kBatch, count - done);
    EncodeRecords(values + done, batch, bytes);
    WriteBytes(records, std::string_view(bytes, batch * kRecordSize));
    done += batch;
  }
}

void SyncRecordFile(RecordFile& records) { SyncBufferedFile(records); }

void CloseRecordFile(RecordFile& records) { CloseBufferedFile(records); }

}  // namespace jqt
