#include "common/text_file.h"

#include <algorithm>
#include <cstring>

namespace jqt {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;

constexpr size_t kWriteBufferSize = 64 * 1024;

// Fetches the next block of the file once the buffer is used up. Returns
// false when nothing more is to be had: the physical end, or a Ctrl-Z,
// which ends the file for good.
bool Refill(TextReader& reader) {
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

void OpenTextReader(TextReader& reader, Runtime& runtime,
                    std::string_view name, Site site) {
  reader = TextReader();
  reader.runtime = &runtime;
  reader.site = site;
  CheckIo(runtime, runtime.platform->OpenForReading(name, &reader.file),
          SiteOf(site, FileOp::kOpen));
  reader.buffer = std::make_unique<char[]>(kReadBufferSize);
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

size_t CountByte(const char* data, size_t size, char byte) {
  // Counted in blocks of 255 into an 8-bit total, which the compiler turns
  // into wide vector compares; a wider total would spoil that.
  size_t total = 0;
  while (size > 0) {
    size_t block = size < 255 ? size : 255;
    uint8_t count = 0;
    for (size_t i = 0; i < block; ++i) count += data[i] == byte;
    total += count;
    data += block;
    size -= block;
  }
  return total;
}

// Only CRs end lines, so the lines to drop are counted by their CRs alone;
// the LF of the last one is consumed with it.
void SkipTextLines(TextReader& reader, int64_t count) {
  SkipRestOfLine(reader);
  while (count > 0 && HaveInput(reader)) {
    const char* start = reader.buffer.get() + reader.pos;
    size_t available = reader.end - reader.pos;
    size_t ends = CountByte(start, available, kCr);
    if (static_cast<int64_t>(ends) < count) {
      count -= static_cast<int64_t>(ends);
      reader.pos = reader.end;
      continue;
    }
    // The last line to drop ends in this block: find its CR.
    const char* cr = start;
    for (int64_t k = 0; k < count; ++k) {
      cr = static_cast<const char*>(
          std::memchr(cr, kCr, static_cast<size_t>(start + available - cr)));
      ++cr;
    }
    reader.pos += static_cast<size_t>(cr - start);
    ConsumeLineFeed(reader);
    count = 0;
  }
}

void CloseTextReader(TextReader& reader) {
  CheckIo(*reader.runtime, reader.runtime->platform->CloseFile(reader.file),
          SiteOf(reader.site, FileOp::kClose));
  reader.file = kNoFile;
  reader.buffer.reset();
}

void CreateTextWriter(TextWriter& writer, Runtime& runtime,
                      std::string_view name, NameKind kind, Site site) {
  writer = TextWriter();
  writer.runtime = &runtime;
  writer.site = site;
  CheckIo(runtime, runtime.platform->CreateFile(name, kind, &writer.file),
          SiteOf(site, FileOp::kOpen));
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
  CheckIo(*writer.runtime, writer.runtime->platform->CloseFile(writer.file),
          SiteOf(writer.site, FileOp::kClose));
  writer.file = kNoFile;
}

}  // namespace jqt
