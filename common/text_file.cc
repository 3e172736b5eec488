#include "common/text_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/byte_scan.h"

namespace jqt {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;

constexpr size_t kWriteBufferSize = 64 * 1024;
constexpr std::align_val_t kPageAlignment{4096};

// Fetches the next block of the file once the buffer is used up. Returns
// false when nothing more is to be had: the physical end, or a Ctrl-Z,
// which ends the file for good. The block is cut at a Ctrl-Z unless the
// caller looks for one itself (@a findCtrlZ false).
bool Refill(TextReader& reader, bool findCtrlZ = true) {
  if (reader.noMoreInput) return false;
  size_t got = 0;
  CheckIo(*reader.runtime,
          reader.runtime->platform->ReadFile(reader.file, reader.buffer.get(),
                                             kReadBufferSize, &got),
          SiteOf(reader.site, FileOp::kRead));
  reader.pos = 0;
  reader.end = got;
  if (got == 0) {
    reader.noMoreInput = true;
    return false;
  }
  if (!findCtrlZ) return true;
  if (const void* ctrlZ = std::memchr(reader.buffer.get(), kCtrlZ, got)) {
    reader.end = static_cast<size_t>(static_cast<const char*>(ctrlZ) -
                                     reader.buffer.get());
    reader.noMoreInput = true;
  }
  return reader.end > 0;
}

bool HaveInput(TextReader& reader) {
  return reader.pos < reader.end || Refill(reader);
}

// After a CR: an LF right behind it belongs to the line end.
void ConsumeLineFeed(TextReader& reader) {
  if (HaveInput(reader) && reader.buffer[reader.pos] == kLf) ++reader.pos;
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
    size_t available = reader.end - reader.pos;
    const char* cr = static_cast<const char*>(std::memchr(start, kCr, available));
    size_t length = cr != nullptr ? static_cast<size_t>(cr - start) : available;
    if (length > limit) {
      sink(start, limit);
      reader.pos += limit;
      reader.inLine = true;
      return false;
    }
    sink(start, length);
    reader.pos += length;
    limit -= length;
    if (cr != nullptr) {
      ++reader.pos;
      ConsumeLineFeed(reader);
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

void FlushTextWriter(TextWriter& writer) {
  if (writer.buffer.empty()) return;
  CheckIo(*writer.runtime,
          writer.runtime->platform->WriteFile(writer.file, writer.buffer.data(),
                                              writer.buffer.size()),
          SiteOf(writer.site, FileOp::kWrite));
  writer.buffer.clear();
}

}  // namespace

void PageAlignedDelete::operator()(char* buffer) const {
  ::operator delete[](buffer, kPageAlignment);
}

void OpenTextReader(TextReader& reader, Runtime& runtime,
                    std::string_view name, Site site) {
  reader = TextReader();
  reader.runtime = &runtime;
  reader.site = site;
  CheckIo(runtime, runtime.platform->OpenForReading(name, &reader.file),
          SiteOf(site, FileOp::kOpen));
  reader.buffer.reset(static_cast<char*>(
      ::operator new[](kReadBufferSize, kPageAlignment)));
}

bool AtEndOfText(TextReader& reader) { return !HaveInput(reader); }

void ReadTextLine(TextReader& reader, size_t capacity, std::string* line) {
  SkipRestOfLine(reader);
  line->clear();
  // One pass over the whole line, keeping only its start.
  ConsumeLine(reader, kWholeLine, [line, capacity](const char* data,
                                                   size_t size) {
    if (line->size() < capacity) {
      line->append(data, std::min(size, capacity - line->size()));
    }
  });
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

int64_t ScanLineStarts(TextReader& reader, char first,
                       const std::function<void(int64_t line)>& onLine) {
  SkipRestOfLine(reader);
  int64_t lineEnds = 0;
  // The two bytes before the block being scanned. The scan starts at a
  // line start, as if right after a CR LF: after a lone CR an LF would have
  // been taken into that line end, so an LF here is an ordinary character.
  char before1 = kLf;
  char before2 = kCr;
  bool sawText = false;
  FindEitherCountingFunction findEither = BestFindEitherCounting();
  // Blocks come uncut: the scan finds the Ctrl-Z on its way.
  while (reader.pos < reader.end || Refill(reader, false)) {
    char* buffer = reader.buffer.get();
    const char* start = buffer + reader.pos;
    const char* end = buffer + reader.end;
    for (const char* from = start;;) {
      const char* hit = findEither(from, end, first, kCtrlZ, kCr, &lineEnds);
      if (hit == end) break;
      if (*hit == kCtrlZ) {
        end = hit;
        reader.end = static_cast<size_t>(hit - buffer);
        reader.noMoreInput = true;
        break;
      }
      size_t offset = static_cast<size_t>(hit - start);
      char back1 = offset >= 1 ? hit[-1] : before1;
      char back2 = offset >= 2 ? hit[-2] : (offset == 1 ? before1 : before2);
      // A line starts after a CR, or after the LF that belongs to one.
      if (back1 == kCr || (back1 == kLf && back2 == kCr)) onLine(lineEnds + 1);
      from = hit + 1;
    }
    size_t length = static_cast<size_t>(end - start);
    if (length > 0) {
      sawText = true;
      before2 = length >= 2 ? end[-2] : before1;
      before1 = end[-1];
    }
    reader.pos = reader.end;
  }
  // Reading line by line reads one more line after the last line end when
  // text follows it, and always at least one line.
  bool endsWithLineEnd =
      sawText && (before1 == kCr || (before1 == kLf && before2 == kCr));
  return std::max<int64_t>(1, lineEnds + (endsWithLineEnd ? 0 : 1));
}

// Only CRs end lines, so the lines to drop are counted by their CRs alone;
// the LF of the last one is consumed with it. Blocks are counted in bulk
// while the last line to drop lies beyond them; in its block (or when only
// a few lines are to go) the CRs are found one by one, so that dropping a
// line or two never counts a whole block.
void SkipTextLines(TextReader& reader, int64_t count) {
  constexpr int64_t kFewLines = 64;
  SkipRestOfLine(reader);
  while (count > 0 && HaveInput(reader)) {
    const char* start = reader.buffer.get() + reader.pos;
    const char* end = reader.buffer.get() + reader.end;
    if (count > kFewLines) {
      size_t ends = CountByte(start, static_cast<size_t>(end - start), kCr);
      if (static_cast<int64_t>(ends) < count) {
        count -= static_cast<int64_t>(ends);
        reader.pos = reader.end;
        continue;
      }
    }
    const char* next = start;
    while (count > 0) {
      const void* cr =
          std::memchr(next, kCr, static_cast<size_t>(end - next));
      if (cr == nullptr) {
        next = end;
        break;
      }
      next = static_cast<const char*>(cr) + 1;
      --count;
    }
    reader.pos = static_cast<size_t>(next - reader.buffer.get());
    if (count == 0) ConsumeLineFeed(reader);
  }
}

void CloseTextReader(TextReader& reader) {
  // Marked closed first: a failed close still frees the descriptor, and a
  // rescue must not close it again.
  FileId file = std::exchange(reader.file, kNoFile);
  reader.buffer.reset();
  CheckIo(*reader.runtime, reader.runtime->platform->CloseFile(file),
          SiteOf(reader.site, FileOp::kClose));
}

void CreateTextWriter(TextWriter& writer, Runtime& runtime,
                      std::string_view name, NameKind kind, Site site) {
  FileId file = kNoFile;
  CheckIo(runtime, runtime.platform->CreateFile(name, kind, &file),
          SiteOf(site, FileOp::kOpen));
  StartTextWriter(writer, runtime, file, site);
}

void StartTextWriter(TextWriter& writer, Runtime& runtime, FileId file,
                     Site site) {
  writer = TextWriter();
  writer.runtime = &runtime;
  writer.file = file;
  writer.site = site;
  writer.buffer.reserve(kWriteBufferSize);
}

void WriteTextPiece(TextWriter& writer, std::string_view text) {
  if (writer.buffer.size() + text.size() > kWriteBufferSize) {
    FlushTextWriter(writer);
    if (text.size() > kWriteBufferSize) {
      CheckIo(*writer.runtime,
              writer.runtime->platform->WriteFile(writer.file, text.data(),
                                                  text.size()),
              SiteOf(writer.site, FileOp::kWrite));
      return;
    }
  }
  writer.buffer.append(text);
}

void EndTextLine(TextWriter& writer) { WriteTextPiece(writer, "\r\n"); }

void WriteTextLine(TextWriter& writer, std::string_view text) {
  WriteTextPiece(writer, text);
  EndTextLine(writer);
}

void SyncTextWriter(TextWriter& writer) {
  FlushTextWriter(writer);
  CheckIo(*writer.runtime, writer.runtime->platform->SyncFile(writer.file),
          SiteOf(writer.site, FileOp::kSync));
}

void CloseTextWriter(TextWriter& writer) {
  FlushTextWriter(writer);
  FileId file = std::exchange(writer.file, kNoFile);  // closed once, whatever
  CheckIo(*writer.runtime, writer.runtime->platform->CloseFile(file),
          SiteOf(writer.site, FileOp::kClose));
}

}  // namespace jqt
