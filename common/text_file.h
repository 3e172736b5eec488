// Text files, read and written a line at a time.
//
// A line ends at a carriage return (CR), at CR LF, or at a line feed (LF)
// alone: files from DOS and from Linux editors read alike, and an LF right
// after a CR belongs to that line end. The file ends at its physical end
// or at its first Ctrl-Z. Reading at the end gives an empty line and is no
// failure. Lines written end with CR LF unless the writer is told to end
// them with LF alone. A reader told to (dropByteOrderMark) takes a UTF-8
// byte-order mark at the file's very start for no part of the first line.
//
// Files are read through one large buffer, searched for line ends with the
// vector scans of byte_scan.h, so that lines of any length cost no more
// than their bytes.
#ifndef JQT_COMMON_TEXT_FILE_H_
#define JQT_COMMON_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/buffered_file.h"
#include "common/runtime.h"

namespace jqt {

/// Read a line whole, however long it is.
constexpr size_t kWholeLine = static_cast<size_t>(-1);

/// How much of a file a reader fetches at a time: large enough that a read
/// costs little next to scanning its bytes, small enough to stay in the
/// processor's cache.
constexpr size_t kReadBufferSize = 128 * 1024;

/// How much the first read after a seek to a line takes: a tag is short,
/// and what is read past it is read for nothing. The rest of the buffer
/// fills from the next read on.
constexpr size_t kSeekReadSize = 4 * 1024;

/// Frees a reader's buffer, which is allocated page-aligned: the kernel
/// copies file data into such a buffer several times faster than into one
/// that begins a few bytes past a page boundary, as a plain allocation of
/// this size does. A page before the buffer is allocated with it, so that
/// buffer[-1] can hold the byte before the block, which the scans look at.
struct PageAlignedDelete {
  void operator()(char* buffer) const;
};

struct TextReader {
  Runtime* runtime = nullptr;
  FileId file = kNoFile;
  Site site;
  std::unique_ptr<char[], PageAlignedDelete> buffer;
  size_t pos = 0;  // next unread byte in buffer
  size_t end = 0;  // end of the bytes in buffer; buffer[-1] is the byte
                   // before them in the file (an LF at the file's start)
  int64_t bufferStart = 0;   // where in the file buffer[0] stands
  int64_t nextRead = 0;      // where in the file the next read begins
  bool noMoreInput = false;  // the physical end or a Ctrl-Z has been met
  bool shortRead = false;    // the next read takes kSeekReadSize at most
  bool readAtPlace = false;  // each read is made at nextRead (ReadFileAt)
  bool inLine = false;       // the current line has been read only in part
  bool dropByteOrderMark = false;     // set before the first read
  bool byteOrderMarkDropped = false;  // the file began with one
};

/// The UTF-8 byte-order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// The two line ends a writer can write.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLfOnly = "\n";

struct TextWriter : BufferedFile {
  std::string_view lineEnd = kCrLf;  // kCrLf or kLfOnly, ending every line
};

/// Opens a text file for reading; a failure ends the run.
void OpenTextReader(TextReader& reader, Runtime& runtime, std::string_view name,
                    Site site);

/// Takes over @a file, which the caller opened for reading, to read it as
/// a text file from its start; a failure ends the run.
void StartTextReader(TextReader& reader, Runtime& runtime, FileId file,
                     Site site);

/// Whether the file has come to its end: nothing, or only a Ctrl-Z,
/// follows what has been read.
bool AtEndOfText(TextReader& reader);

/// Reads the next line, keeping its first @a capacity bytes, cut there as
/// CutLength cuts; the rest of a longer line is skipped.
void ReadTextLine(TextReader& reader, size_t capacity, std::string* line);

/// Reads the first @a capacity bytes of the next line and stops there,
/// even inside a character: the rest of a longer line is left for
/// SkipRestOfLine or CopyRestOfLine, which must follow.
void ReadLineStart(TextReader& reader, size_t capacity, std::string* start);

/// Drops what is left of a line begun by ReadLineStart, and its line end.
void SkipRestOfLine(TextReader& reader);

/// Writes what is left of a line begun by ReadLineStart to @a writer, with
/// no line end, and consumes the line end in the reader.
void CopyRestOfLine(TextReader& reader, TextWriter& writer);

/// Copies the next line whole, however long, to @a writer and ends it there
/// with the writer's line end.
void CopyTextLine(TextReader& reader, TextWriter& writer);

/// Copies every line left, as CopyTextLine would one by one, to the end
/// of the file. Runs of lines whose ends already are the writer's line end
/// go over in one piece each, straight from the read buffer.
void CopyRestOfText(TextReader& reader, TextWriter& writer);

/// Reads and drops @a count lines (none when it is 0 or less); stops
/// quietly at the end of the file.
void SkipTextLines(TextReader& reader, int64_t count);

/// The line end a rewritten copy of the file keeps: kLfOnly when its first
/// line end is an LF alone, else kCrLf (also when no line end comes before
/// the end or a Ctrl-Z). Call it right after OpenTextReader: it reads as
/// far as the first line end and leaves the reader at the file's start.
std::string_view DetectLineEnd(TextReader& reader);

/// Whether the file begins with the byte-order mark that the reader drops
/// (dropByteOrderMark); reads the file's first block if need be.
bool DroppedByteOrderMark(TextReader& reader);

/// The byte offset in the file of what the reader reads next.
int64_t TextReaderOffset(const TextReader& reader);

/// Moves the reader to byte @a offset of the file if a line begins there
/// and a byte of it lies before the end of the file (offset 0 is the first
/// line's start, before any byte-order mark dropped); returns whether it
/// did. Only the bytes next to the offset are looked at: the caller knows
/// that no Ctrl-Z stands further before it. When it did not, the reader is
/// at an undefined place: only RewindTextReader may follow. A failed seek
/// counts as a "did not". An offset in the block the reader holds is
/// reached without reading again.
bool SeekTextLine(TextReader& reader, int64_t offset);

/// Moves the reader back to the start of the file.
void RewindTextReader(TextReader& reader);

void CloseTextReader(TextReader& reader);

/// Creates a text file for writing, replacing any file of that name.
void CreateTextWriter(TextWriter& writer, Runtime& runtime,
                      std::string_view name, NameKind kind, Site site);

/// Writes text to a file the caller has created, reporting at @a site.
void StartTextWriter(TextWriter& writer, Runtime& runtime, FileId file,
                     Site site);

/// Writes text with no line end.
void WriteTextPiece(TextWriter& writer, std::string_view text);

/// Ends the current line with the writer's line end.
void EndTextLine(TextWriter& writer);

/// Writes text and the writer's line end.
void WriteTextLine(TextWriter& writer, std::string_view text);

/// Writes out what is buffered and forces it to the disk.
void SyncTextWriter(TextWriter& writer);

/// Writes out what is buffered and closes the file.
void CloseTextWriter(TextWriter& writer);

}  // namespace jqt

#endif  // JQT_COMMON_TEXT_FILE_H_
