#include "compiler/record_thread.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace jqt {

namespace {

// A batch of 16,384 tags fills one 64 KiB write of the index; eight of
// them in the ring hold 2 MiB, so that the scan runs on while the writing
// thread waits for the disk a moment.
constexpr size_t kBatchTags = 16 * 1024;
constexpr size_t kBatches = 8;

// A file is synced once a MiB has been written since its last sync: each
// sync costs a commit of the file system's journal besides the data, and
// a MiB of data costs the disk about a millisecond and a half.
constexpr int64_t kSyncStep = 1024 * 1024;

// Writes one batch of records to the index and to the offset file.
IoResult WriteBatch(RecordThread& records, const RecordBatch& batch,
                    std::vector<char>& bytes) {
  EncodeRecords(batch.lines.data(), batch.count, bytes.data());
  IoResult code = records.index->runtime->fileSystem->WriteFile(
      records.index->file, bytes.data(), batch.count * kRecordSize);
  if (records.offsets != nullptr && !records.offsetsTooLarge) {
    // The offsets grow: the last tells whether all of them fit a record.
    // The file is abandoned by the calling thread, once this one is done.
    if (batch.offsets[batch.count - 1] >= kOffsetLimit) {
      records.offsetsTooLarge = true;
    } else {
      AddTagOffsets(*records.offsets, batch.lines.data(), batch.offsets.data(),
                    batch.count);
    }
  }
  return code;
}

// Takes what a batch written has added to the files; under the lock.
void CountWritten(RecordThread& records, const RecordBatch& batch,
                  const IoResult& code) {
  if (!code.ok()) {
    if (records.failure.ok()) {
      records.failure = code;
      records.failedOp = FileOp::kWrite;
    }
    return;
  }
  records.indexSync.written += static_cast<int64_t>(batch.count * kRecordSize);
  const TagOffsetWriter* offsets = records.offsets;
  if (offsets == nullptr) return;
  if (offsets->failed || records.offsetsTooLarge) {
    records.offsetsSync.file = kNoFile;
  } else {
    records.offsetsSync.written =
        offsets->tagCount * static_cast<int64_t>(kOffsetRecordSize) -
        static_cast<int64_t>(offsets->buffered);
  }
}

void RunWriteThread(RecordThread& records) {
  std::vector<char> bytes(kBatchTags * kRecordSize);
  std::unique_lock lock(records.mutex);
  for (;;) {
    records.handed.wait(lock, [&records] {
      return records.stopping || records.writtenOut < records.handedOn;
    });
    if (records.dropRest || records.writtenOut == records.handedOn) return;
    RecordBatch& batch =
        records.batches[records.writtenOut % records.batches.size()];
    bool failed = !records.failure.ok();
    lock.unlock();
    IoResult code =
        failed ? IoResult(kDosOk) : WriteBatch(records, batch, bytes);
    lock.lock();
    if (!failed) CountWritten(records, batch, code);
    batch.count = 0;
    ++records.writtenOut;
    records.written.notify_one();
    records.unsynced.notify_one();
  }
}

// The file with a step's worth of bytes written since its last sync, the
// index first; under the lock.
SyncProgress* FindUnsynced(RecordThread& records) {
  SyncProgress* files[] = {
      records.failure.ok() ? &records.indexSync : nullptr,
      records.offsetsSyncFailed ? nullptr : &records.offsetsSync};
  for (SyncProgress* file : files) {
    if (file != nullptr && file->file != kNoFile &&
        file->written - file->synced >= kSyncStep) {
      return file;
    }
  }
  return nullptr;
}

void RunSyncThread(RecordThread& records) {
  FileSystem& fileSystem = *records.index->runtime->fileSystem;
  std::unique_lock lock(records.mutex);
  for (;;) {
    SyncProgress* next = nullptr;
    records.unsynced.wait(lock, [&records, &next] {
      next = FindUnsynced(records);
      return records.stopping || next != nullptr;
    });
    if (records.stopping) return;
    int64_t upTo = next->written;
    FileId file = next->file;
    lock.unlock();
    IoResult code = fileSystem.SyncFile(file);
    lock.lock();
    next->synced = upTo;
    if (code.ok()) continue;
    if (next == &records.offsetsSync) {
      records.offsetsSyncFailed = true;
    } else if (records.failure.ok()) {
      records.failure = code;
      records.failedOp = FileOp::kSync;
    }
  }
}

// Stops both threads; with @a dropRest, the writing one before it has
// written every batch handed on.
void StopThreads(RecordThread& records, bool dropRest) {
  {
    std::lock_guard lock(records.mutex);
    records.stopping = true;
    records.dropRest = dropRest;
  }
  records.handed.notify_one();
  records.unsynced.notify_one();
  if (records.writer.joinable()) records.writer.join();
  if (records.syncer.joinable()) records.syncer.join();
}

// Ends the run with the failure the threads met on the index.
[[noreturn]] void FailRecordThread(RecordThread& records) {
  DropRecordThread(records);
  FailIo(*records.index->runtime, records.failure,
         SiteOf(records.index->site, records.failedOp));
}

// Hands the batch being filled to the writing thread, and waits until the
// next one is free to fill.
void HandBatchOn(RecordThread& records) {
  bool failed = false;
  {
    std::unique_lock lock(records.mutex);
    ++records.handedOn;
    records.handed.notify_one();
    records.written.wait(lock, [&records] {
      return records.handedOn < records.writtenOut + records.batches.size();
    });
    failed = !records.failure.ok();
  }
  if (failed) FailRecordThread(records);
}

}  // namespace

void StartRecordThread(RecordThread& records, RecordFile& index,
                       TagOffsetWriter* offsets) {
  // What the index holds already goes first, from here.
  FlushBufferedFile(index);
  records.index = &index;
  records.offsets = offsets;
  records.batches.resize(kBatches);
  for (RecordBatch& batch : records.batches) {
    batch.lines.resize(kBatchTags);
    batch.offsets.resize(kBatchTags);
  }
  records.indexSync.file = index.file;
  if (offsets != nullptr && !offsets->failed) {
    records.offsetsSync.file = offsets->file;
  }
  records.writer = std::thread(RunWriteThread, std::ref(records));
  records.syncer = std::thread(RunSyncThread, std::ref(records));
}

void HandRecordsOn(RecordThread& records, const int64_t* lines,
                   const int64_t* offsets, size_t count) {
  while (count > 0) {
    RecordBatch& batch =
        records.batches[records.handedOn % records.batches.size()];
    size_t piece = std::min(count, kBatchTags - batch.count);
    std::copy_n(lines, piece, batch.lines.begin() + batch.count);
    std::copy_n(offsets, piece, batch.offsets.begin() + batch.count);
    batch.count += piece;
    lines += piece;
    offsets += piece;
    count -= piece;
    if (batch.count == kBatchTags) HandBatchOn(records);
  }
}

void FinishRecordThread(RecordThread& records) {
  if (!records.writer.joinable()) return;
  {
    std::lock_guard lock(records.mutex);
    if (records.batches[records.handedOn % records.batches.size()].count > 0) {
      ++records.handedOn;
    }
  }
  StopThreads(records, false);
  if (!records.failure.ok()) FailRecordThread(records);
  if (records.offsetsTooLarge || records.offsetsSyncFailed) {
    AbandonTagOffsets(*records.offsets);
  }
}

void DropRecordThread(RecordThread& records) {
  if (records.writer.joinable()) StopThreads(records, true);
}

}  // namespace jqt
