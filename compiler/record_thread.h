// The index's records and the offset file's, for a large source, encoded
// and written on a thread of their own while the scan goes on, and forced
// to the disk bit by bit on another as they are written.
//
// The calling thread then only copies each tag's line and offset into a
// batch; the batches are written in the order they were handed over, so
// the files come out byte for byte as when the calling thread writes them
// itself. The disk's part of a sync grows with what was written since the
// last one: synced as they go, the files meet their last sync, which stays
// with the calling thread before each file is closed and renamed, with
// little left to do.
//
// The threads only write and sync: a failure of the index is kept and ends
// the run on the calling thread, with the report a failure there would
// give; the offset file gives up quietly, as ever.
#ifndef JQT_COMPILER_RECORD_THREAD_H_
#define JQT_COMPILER_RECORD_THREAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/record_file.h"
#include "common/tag_offsets.h"

namespace jqt {

/// The tags a source shows before the rest of its records go to the
/// threads: below that, starting them costs more than they save.
constexpr int64_t kRecordThreadFrom = 16 * 1024;

/// The tags of one batch: for each, the line number of the separator line
/// before it and where that line begins.
struct RecordBatch {
  std::vector<int64_t> lines;
  std::vector<int64_t> offsets;
  size_t count = 0;
};

/// How far one file has been written and synced, in bytes.
struct SyncProgress {
  FileId file = kNoFile;
  int64_t written = 0;
  int64_t synced = 0;
};

struct RecordThread {
  RecordFile* index = nullptr;
  TagOffsetWriter* offsets = nullptr;  // none: no offset file is written
  std::mutex mutex;
  std::condition_variable handed;    // a batch to write, or stopping
  std::condition_variable written;   // a batch written
  std::condition_variable unsynced;  // bytes to sync, or stopping
  // A ring of batches: the calling thread fills batch handedOn (modulo
  // the ring's size) while the writing thread writes the ones before it.
  std::vector<RecordBatch> batches;
  size_t handedOn = 0;
  size_t writtenOut = 0;
  bool stopping = false;
  bool dropRest = false;  // stop without writing what is still handed on
  // The first write or sync of the index that failed, and where; the
  // index is neither written nor synced any more after that.
  IoResult failure = kDosOk;
  FileOp failedOp = FileOp::kWrite;
  // A tag's offset beyond what a record holds, or a failed sync of the
  // offset file: the file is to go.
  bool offsetsTooLarge = false;
  bool offsetsSyncFailed = false;
  SyncProgress indexSync;
  SyncProgress offsetsSync;
  std::thread writer;
  std::thread syncer;
};

/// Starts the threads on @a index, whose buffered records are written out
/// first, and @a offsets, when given.
void StartRecordThread(RecordThread& records, RecordFile& index,
                       TagOffsetWriter* offsets);

/// Hands on @a count tags, their line numbers and offsets given in two
/// arrays, to be written behind those handed on before. A failure of the
/// index meanwhile ends the run here.
void HandRecordsOn(RecordThread& records, const int64_t* lines,
                   const int64_t* offsets, size_t count);

/// Waits until every tag handed on is written, and stops the threads. A
/// failure of the index ends the run; an offset too large for the offset
/// file, or a failed sync of it, abandons that file.
void FinishRecordThread(RecordThread& records);

/// Stops the threads as soon as they are done with the call they are in,
/// the rest unwritten: the run is failing, and its files go.
void DropRecordThread(RecordThread& records);

}  // namespace jqt

#endif  // JQT_COMPILER_RECORD_THREAD_H_
