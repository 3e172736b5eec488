#include "common/text_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/byte_scan.h"
#include "common/dos_strings.h"

namespace jqt {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;

constexpr size_t kPageSize = 4096;
constexpr std::align_val_t kPageAlignment{kPageSize};

// Ends the file at the Ctrl-Z at @a ctrlZ, in the block being read.
void CutAtCtrlZ(TextReader& reader, const char* ctrlZ) {
  reader.end = static_cast<size_t>(ctrlZ - reader.buffer.get());
  reader.noMoreInput = true;
}

// Passes over a byte-order mark at the start of the file's first block,
// when the reader is told to.
void DropByteOrderMark(TextReader& reader) {
  std::string_view block(reader.buffer.get(), reader.end);
  if (reader.dropByteOrderMark && block.starts_with(kByteOrderMark)) {
    reader.pos = kByteOrderMark.size();
    reader.byteOrderMarkDropped = true;
  }
}

// Reads what the file gives into the buffer from @a at on; returns how
// many bytes came.
size_t ReadIntoBuffer(TextReader& reader, size_t at) {
  size_t got = 0;
  size_t size = (reader.shortRead ? kSeekReadSize : kReadBufferSize) - at;
  CheckIo(*reader.runtime,
          reader.readAtPlace
              ? reader.runtime->fileSystem->ReadFileAt(
                    reader.file, reader.nextRead + static_cast<int64_t>(at),
                    reader.buffer.get() + at, size, &got)
              : reader.runtime->fileSystem->ReadFile(
                    reader.file, reader.buffer.get() + at, size, &got),
          SiteOf(reader.site, FileOp::kRead));
  return got;
}

// Fetches the next block of the file once the buffer is used up. Returns
// false when nothing more is to be had: the physical end, or a Ctrl-Z,
// which ends the file for good. The block is cut at a Ctrl-Z unless the
// caller looks for one itself (@a findCtrlZ false).
bool Refill(TextReader& reader, bool findCtrlZ = true) {
  if (reader.noMoreInput) return false;
  if (reader.end > 0) reader.buffer.get()[-1] = reader.buffer[reader.end - 1];
  size_t got = ReadIntoBuffer(reader, 0);
  // The file's start is read far enough to tell a byte-order mark, even
  // where the system hands the bytes over a few at a time.
  if (reader.nextRead == 0 && reader.dropByteOrderMark) {
    while (got > 0 && got < kByteOrderMark.size()) {
      size_t more = ReadIntoBuffer(reader, got);
      if (more == 0) break;
      got += more;
    }
  }
  reader.shortRead = false;
  reader.pos = 0;
  reader.end = got;
  reader.bufferStart = reader.nextRead;
  reader.nextRead += static_cast<int64_t>(got);
  if (got == 0) {
    reader.noMoreInput = true;
    return false;
  }
  if (findCtrlZ) {
    if (const void* ctrlZ = std::memchr(reader.buffer.get(), kCtrlZ, got)) {
      CutAtCtrlZ(reader, static_cast<const char*>(ctrlZ));
    }
  }
  if (reader.bufferStart == 0) DropByteOrderMark(reader);
  // A file of nothing but the mark may still have more to read.
  if (reader.pos == reader.end) return Refill(reader, findCtrlZ);
  return true;
}

bool HaveInput(TextReader& reader) {
  return reader.pos < reader.end || Refill(reader);
}

// After a CR: an LF right behind it belongs to the line end.
void ConsumeLineFeed(TextReader& reader) {
  if (HaveInput(reader) && reader.buffer[reader.pos] == kLf) ++reader.pos;
}

// Consumes the line end at the reader's position.
void ConsumeLineEnd(TextReader& reader) {
  char first = reader.buffer[reader.pos++];
  if (first == kCr) ConsumeLineFeed(reader);
}

// Hands the current line's characters to @a sink in pieces, at most
// @a limit of them. Returns true when the line end was reached (and
// consumed); false when the limit came first and more of the line follows.
template <typename Sink>
bool ConsumeLine(TextReader& reader, size_t limit, Sink&& sink) {
  for (;;) {
    if (!HaveInput(reader)) {
      reader.inLine = false;
      return true;
    }
    const char* start = reader.buffer.get() + reader.pos;
    const char* stop = reader.buffer.get() + reader.end;
    const char* lineEnd = FindLineEnd(start, stop);
    size_t length = static_cast<size_t>(lineEnd - start);
    if (length > limit) {
      sink(start, limit);
      reader.pos += limit;
      reader.inLine = true;
      return false;
    }
    sink(start, length);
    reader.pos += length;
    limit -= length;
    if (lineEnd != stop) {
      ConsumeLineEnd(reader);
      reader.inLine = false;
      return true;
    }
  }
}

// A sink for ConsumeLine that passes the pieces on to a writer.
struct PieceWriter {
  TextWriter* writer;
  void operator()(const char* data, size_t size) const {
    WriteTextPiece(*writer, std::string_view(data, size));
  }
};

}  // namespace

void PageAlignedDelete::operator()(char* buffer) const {
  ::operator delete[](buffer - kPageSize, kPageAlignment);
}

namespace {

// Gives the reader its buffer, to read from the file's start.
void AllocateReadBuffer(TextReader& reader) {
  char* block = static_cast<char*>(
      ::operator new[](kPageSize + kReadBufferSize, kPageAlignment));
  reader.buffer.reset(block + kPageSize);
  reader.buffer.get()[-1] = kLf;  // the file starts as if after a line end
}

}  // namespace

void OpenTextReader(TextReader& reader, Runtime& runtime, std::string_view name,
                    Site site) {
  reader = TextReader();
  reader.runtime = &runtime;
  reader.site = site;
  CheckIo(runtime, runtime.fileSystem->OpenForReading(name, &reader.file),
          SiteOf(site, FileOp::kOpen));
  AllocateReadBuffer(reader);
}

void StartTextReader(TextReader& reader, Runtime& runtime, FileId file,
                     Site site) {
  reader = TextReader();
  reader.runtime = &runtime;
  reader.site = site;
  reader.file = file;
  AllocateReadBuffer(reader);
  RewindTextReader(reader);
}

bool AtEndOfText(TextReader& reader) { return !HaveInput(reader); }

void ReadTextLine(TextReader& reader, size_t capacity, std::string* line) {
  SkipRestOfLine(reader);
  line->clear();
  // One pass over the whole line, keeping only its start and the few bytes
  // after it that tell whether the cut splits a character.
  size_t keep = capacity >= kWholeLine - kCutLookahead
                    ? kWholeLine
                    : capacity + kCutLookahead;
  ConsumeLine(reader, kWholeLine, [line, keep](const char* data, size_t size) {
    if (line->size() < keep) {
      line->append(data, std::min(size, keep - line->size()));
    }
  });
  CutText(*line, capacity);
}

void ReadLineStart(TextReader& reader, size_t capacity, std::string* start) {
  SkipRestOfLine(reader);
  start->clear();
  ConsumeLine(reader, capacity, [start](const char* data, size_t size) {
    start->append(data, size);
  });
}

void SkipRestOfLine(TextReader& reader) {
  if (!reader.inLine) return;
  ConsumeLine(reader, kWholeLine, [](const char*, size_t) {});
}

void CopyRestOfLine(TextReader& reader, TextWriter& writer) {
  if (!reader.inLine) return;
  ConsumeLine(reader, kWholeLine, PieceWriter{&writer});
}

void CopyTextLine(TextReader& reader, TextWriter& writer) {
  SkipRestOfLine(reader);
  ConsumeLine(reader, kWholeLine, PieceWriter{&writer});
  EndTextLine(writer);
}

namespace {

// The end of the run of whole lines from @a start on, in the bytes before
// @a stop, that end with @a lineEnd as it stands: where the first line
// begins that ends otherwise, or ends beyond @a stop.
const char* EndOfKeptLines(const char* start, const char* stop,
                           std::string_view lineEnd) {
  bool crLf = lineEnd == kCrLf;
  const char* kept = start;
  for (;;) {
    const char* end = FindLineEnd(kept, stop);
    if (end == stop) return kept;
    if (crLf) {
      // A CR at the block's edge may yet take its LF from the next block:
      // that line goes the slow way.
      if (*end != kCr || end + 1 == stop || end[1] != kLf) return kept;
      kept = end + 2;
    } else {
      if (*end != kLf) return kept;
      kept = end + 1;
    }
  }
}

}  // namespace

void CopyRestOfText(TextReader& reader, TextWriter& writer) {
  SkipRestOfLine(reader);
  while (HaveInput(reader)) {
    const char* start = reader.buffer.get() + reader.pos;
    const char* stop = reader.buffer.get() + reader.end;
    const char* kept = EndOfKeptLines(start, stop, writer.lineEnd);
    if (kept == start) {
      // A line whose end changes, or that runs past the block.
      CopyTextLine(reader, writer);
      continue;
    }
    size_t size = static_cast<size_t>(kept - start);
    WriteTextPiece(writer, std::string_view(start, size));
    reader.pos += size;
  }
}

// Blocks are counted in bulk while the last line to drop lies beyond
// them; in its block (or when only a few lines are to go) the lines are
// read one by one, so that dropping a line or two never counts a whole
// block. A block read for counting comes uncut: one pass finds its Ctrl-Z
// and counts the line ends before it.
void SkipTextLines(TextReader& reader, int64_t count) {
  constexpr int64_t kFewLines = 64;
  SkipRestOfLine(reader);
  while (count > kFewLines &&
         (reader.pos < reader.end || Refill(reader, false))) {
    // buffer[pos - 1] is the byte before, also at the block's start.
    const char* start = reader.buffer.get() + reader.pos;
    const char* stop = reader.buffer.get() + reader.end;
    int64_t ends = 0;
    const char* ctrlZ = CountLineEndsToCtrlZ(start, stop, &ends);
    if (ctrlZ != stop) CutAtCtrlZ(reader, ctrlZ);
    if (ends >= count) break;
    count -= ends;
    bool endsInCr = ctrlZ > start && ctrlZ[-1] == kCr;
    reader.pos = reader.end;
    // A CR at the block's end takes an LF at the next block's start.
    if (endsInCr) ConsumeLineFeed(reader);
  }
  for (; count > 0 && HaveInput(reader); --count) {
    ConsumeLine(reader, kWholeLine, [](const char*, size_t) {});
  }
}

std::string_view DetectLineEnd(TextReader& reader) {
  std::string_view style = kCrLf;
  bool readOn = false;  // blocks beyond the first were needed
  while (HaveInput(reader)) {
    const char* start = reader.buffer.get() + reader.pos;
    const char* stop = reader.buffer.get() + reader.end;
    const char* lineEnd = FindLineEnd(start, stop);
    if (lineEnd != stop) {
      if (*lineEnd == kLf) style = kLfOnly;
      break;
    }
    reader.pos = reader.end;
    readOn = true;
  }
  if (readOn) RewindTextReader(reader);
  return style;
}

bool DroppedByteOrderMark(TextReader& reader) {
  if (TextReaderOffset(reader) == 0) HaveInput(reader);
  return reader.byteOrderMarkDropped;
}

int64_t TextReaderOffset(const TextReader& reader) {
  return reader.bufferStart + static_cast<int64_t>(reader.pos);
}

namespace {

// Empties the buffer and makes the next read begin at @a offset: by moving
// the file's place there, or, where @a atPlace, by reading each block at
// its place from then on, which spares the seek.
IoResult SeekTextReader(TextReader& reader, int64_t offset,
                        bool atPlace = false) {
  if (!atPlace) {
    IoResult code = reader.runtime->fileSystem->SeekFile(reader.file, offset);
    if (code != kDosOk) return code;
  }
  reader.readAtPlace = atPlace;
  reader.pos = reader.end = 0;
  reader.bufferStart = reader.nextRead = offset;
  reader.noMoreInput = false;
  reader.inLine = false;
  // At the file's start, as if after a line end; further on the callers
  // begin one byte past the seek, so that byte stands before them.
  reader.buffer.get()[-1] = kLf;
  return kDosOk;
}

}  // namespace

bool SeekTextLine(TextReader& reader, int64_t offset) {
  if (offset < 0) return false;
  // An offset inside the block the buffer holds, with the byte before it
  // there too, is reached by moving in the buffer: nothing is read again.
  int64_t blockEnd = reader.bufferStart + static_cast<int64_t>(reader.end);
  if (offset > reader.bufferStart && offset < blockEnd) {
    size_t at = static_cast<size_t>(offset - reader.bufferStart);
    const char* bytes = reader.buffer.get() + at - 1;
    reader.pos = at;
    reader.inLine = false;
    return bytes[0] == kLf || (bytes[0] == kCr && bytes[1] != kLf);
  }
  // The byte before the offset tells whether a line begins there.
  int64_t from = std::max<int64_t>(0, offset - 1);
  if (SeekTextReader(reader, from, true) != kDosOk) return false;
  reader.shortRead = true;
  if (!Refill(reader)) return false;
  size_t at = static_cast<size_t>(offset - from);
  if (at >= reader.end) return false;
  const char* bytes = reader.buffer.get();
  // A line begins after an LF, and after a CR unless an LF follows that
  // belongs to it.
  bool lineStart =
      at == 0 || bytes[0] == kLf || (bytes[0] == kCr && bytes[1] != kLf);
  // At the file's start the reader stands where the first line's text
  // begins, past a byte-order mark it drops.
  if (offset > 0) reader.pos = at;
  return lineStart;
}

void RewindTextReader(TextReader& reader) {
  CheckIo(*reader.runtime, SeekTextReader(reader, 0),
          SiteOf(reader.site, FileOp::kSeek));
}

void CloseTextReader(TextReader& reader) {
  // Marked closed first: a failed close still frees the descriptor, and a
  // rescue must not close it again.
  FileId file = std::exchange(reader.file, kNoFile);
  reader.buffer.reset();
  CheckIo(*reader.runtime, reader.runtime->fileSystem->CloseFile(file),
          SiteOf(reader.site, FileOp::kClose));
}

void CreateTextWriter(TextWriter& writer, Runtime& runtime,
                      std::string_view name, NameKind kind, Site site) {
  writer = TextWriter();
  OpenBufferedFile(writer, runtime, name, kind, WriteStart::kEmptied, site);
}

void StartTextWriter(TextWriter& writer, Runtime& runtime, FileId file,
                     Site site) {
  writer = TextWriter();
  StartBufferedFile(writer, runtime, file, site);
}

void WriteTextPiece(TextWriter& writer, std::string_view text) {
  WriteBytes(writer, text);
}

void EndTextLine(TextWriter& writer) { WriteTextPiece(writer, writer.lineEnd); }

void WriteTextLine(TextWriter& writer, std::string_view text) {
  WriteTextPiece(writer, text);
  EndTextLine(writer);
}

void SyncTextWriter(TextWriter& writer) { SyncBufferedFile(writer); }

void CloseTextWriter(TextWriter& writer) { CloseBufferedFile(writer); }

}  // namespace jqt
