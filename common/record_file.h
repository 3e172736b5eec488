// Files of 4-byte records: each record a 32-bit signed integer stored least
// significant byte first, with no header and no trailer. The tag index file
// and the dupe file are such files.
#ifndef JQT_COMMON_RECORD_FILE_H_
#define JQT_COMMON_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/buffered_file.h"
#include "common/runtime.h"

namespace jqt {

constexpr size_t kRecordSize = 4;

struct RecordFile : BufferedFile {
  /// The name it was opened by (OpenRecordFile), to name it when it proves
  /// too short.
  std::string name;
};

/// Opens an existing record file, always for reading and writing, so a
/// read-only file fails (code 5) even where the program only reads it.
void OpenRecordFile(RecordFile& records, Runtime& runtime,
                    std::string_view name, Site site);

/// Opens an existing record file for reading only: the tag index, which a
/// run never writes and a shared library may not let it write.
void OpenRecordFileForReading(RecordFile& records, Runtime& runtime,
                              std::string_view name, Site site);

/// Creates a record file, replacing any file of that name.
void CreateRecordFile(RecordFile& records, Runtime& runtime,
                      std::string_view name, NameKind kind, Site site);

/// Opens a record file to be written anew over its old records (creating
/// it when missing); closing it cuts off the records not written again.
void RewriteRecordFile(RecordFile& records, Runtime& runtime,
                       std::string_view name, NameKind kind, Site site);

/// Writes records to a file the caller has created, reporting at @a site.
void StartRecordFile(RecordFile& records, Runtime& runtime, FileId file,
                     Site site);

/// The size in whole records; a remainder of 1 to 3 bytes does not count.
int64_t CountRecords(RecordFile& records);

/// Moves to record @a index, counted from 0.
void SeekRecord(RecordFile& records, int64_t index);

/// Reads @a count records; fewer in the file is a read failure (code 100),
/// told on standard error with the file's name.
void ReadRecords(RecordFile& records, int32_t* values, size_t count);

/// ReadRecords from record @a index (counted from 0) in one step, without
/// moving the file's place.
void ReadRecordsAt(RecordFile& records, int64_t index, int32_t* values,
                   size_t count);

/// Writes one record. Writes are buffered; CloseRecordFile writes the rest.
void WriteRecord(RecordFile& records, int32_t value);

/// Appends @a count records at once, each value taken modulo 2^32: the
/// compiler's index in bulk, without a call per record.
void WriteRecords(RecordFile& records, const int64_t* values, size_t count);

/// Writes out what is buffered and forces it to the disk.
void SyncRecordFile(RecordFile& records);

void CloseRecordFile(RecordFile& records);

/// The byte layout of one record.
void EncodeRecord(int32_t value, char bytes[kRecordSize]);
/// The bytes of @a count records, each value taken modulo 2^32, one after
/// another into @a bytes.
void EncodeRecords(const int64_t* values, size_t count, char* bytes);
int32_t DecodeRecord(const char bytes[kRecordSize]);

}  // namespace jqt

#endif  // JQT_COMMON_RECORD_FILE_H_
