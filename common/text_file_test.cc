#include "common/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/memory_platform.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

constexpr size_t kLineCapacityForTest = 255;

class TextFileTest : public ::testing::Test {
 protected:
  TextFileTest() { UseWholePlatform(runtime_, platform_); }

  // Reads lines the way the programs loop over a file: at least one, then
  // on until the end.
  std::vector<std::string> ReadAll(const std::string& bytes,
                                   size_t capacity = kWholeLine) {
    WriteFileBytes("in.txt", bytes);
    TextReader reader;
    OpenTextReader(reader, runtime_, "in.txt", Site{});
    std::vector<std::string> lines;
    std::string line;
    do {
      ReadTextLine(reader, capacity, &line);
      lines.push_back(line);
    } while (!AtEndOfText(reader));
    CloseTextReader(reader);
    return lines;
  }

  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
};

TEST_F(TextFileTest, LineEndsAndFileEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file is one empty line", "", {""}},
      {"CR LF", "A\r\nB\r\n", {"A", "B"}},
      {"last line without line end", "A\r\nB", {"A", "B"}},
      {"CR alone ends a line", "A\rB\r", {"A", "B"}},
      {"LF alone ends a line", "A\nB\r\n", {"A", "B"}},
      {"LF only file", "A\nB\nC\n", {"A", "B", "C"}},
      {"LF after CR LF is an empty line", "A\r\n\nB", {"A", "", "B"}},
      {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}},
      {"a lone LF", "\n", {""}},
      {"LF then Ctrl-Z",
       "A\n\x1A"
       "B\n",
       {"A"}},
      {"empty lines count", "A\r\n\r\nB", {"A", "", "B"}},
      {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
      {"a lone CR LF", "\r\n", {""}},
      {"Ctrl-Z ends the file",
       "A\r\n\x1A"
       "B\r\n",
       {"A"}},
      {"Ctrl-Z inside a line", "A\x1A\r\nB", {"A"}},
      {"Ctrl-Z alone", "\x1A", {""}},
      {"NUL and high bytes are characters",
       std::string("A\0B\xFE\r\n", 6),
       {std::string("A\0B\xFE", 4)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.name;
  }
}

TEST_F(TextFileTest, LongLineKeepsItsStartAndSkipsTheRest) {
  std::string longLine(300, 'x');
  longLine[254] = 'y';
  std::vector<std::string> lines = ReadAll(longLine + "\r\nnext\r\n", 255);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(254, 'x') + "y");
  EXPECT_EQ(lines[1], "next");
}

// A long line's cut keeps a UTF-8 character whole, across read blocks
// too; Latin-1 text is cut at the byte.
TEST_F(TextFileTest, LongLineCutKeepsUtf8CharactersWhole) {
  struct Case {
    const char* why;
    std::string start;  // the line's start; "tail" and more follow
    size_t capacity;
    std::string kept;
  };
  const std::string x254(254, 'x');
  const std::string x143(143, 'x');
  const Case cases[] = {
      {"e acute split", x254 + "\xC3\xA9", 255, x254},
      {"a 3-byte character split", x143 + "\xE6\x97\xA5", 145, x143},
      {"a 4-byte character split", x143 + "\xF0\x9F\x98\x80", 145, x143},
      {"Latin-1 e acute", x254 + "\xE9", 255, x254 + "\xE9"},
  };
  for (const Case& c : cases) {
    for (size_t before : {size_t{0}, kReadBufferSize - c.capacity - 1}) {
      std::string padding = std::string(before, 'p') + "\r\n";
      std::vector<std::string> lines = ReadAll(
          padding + c.start + "tail" + std::string(300, 't') + "\r\nnext",
          c.capacity);
      ASSERT_EQ(lines.size(), 3u) << c.why;
      EXPECT_EQ(lines[1], c.kept) << c.why << " after " << before;
      EXPECT_EQ(lines[2], "next") << c.why;
    }
  }
}

// Reads @a bytes as a tag source is read: a byte-order mark at the very
// start goes; @a drop false reads it as any other text.
TEST_F(TextFileTest, ByteOrderMarkAtTheStartIsNoPartOfTheFirstLine) {
  const std::string bom(kByteOrderMark);
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // read with the mark dropped
    bool dropped;
  };
  const Case cases[] = {
      {bom + "first\r\nsecond", {"first", "second"}, true},
      {bom + "*\r\ntag", {"*", "tag"}, true},
      {bom, {""}, true},
      {bom + "\r\n", {""}, true},
      {bom + "\x1A" + "after", {""}, true},
      {bom + bom + "x", {bom + "x"}, true},  // only the first goes
      {"x\r\n" + bom + "y", {"x", bom + "y"}, false},
      {"\xEF\xBBx", {"\xEF\xBBx"}, false},
      {"\xEF\xBB", {"\xEF\xBB"}, false},
      {"", {""}, false},
  };
  for (const Case& c : cases) {
    WriteFileBytes("in.txt", c.bytes);
    TextReader reader;
    OpenTextReader(reader, runtime_, "in.txt", Site{});
    reader.dropByteOrderMark = true;
    EXPECT_EQ(DroppedByteOrderMark(reader), c.dropped)
        << testing::PrintToString(c.bytes);
    for (int pass = 0; pass < 2; ++pass) {  // again after a rewind
      std::vector<std::string> lines;
      std::string line;
      do {
        ReadTextLine(reader, kLineCapacityForTest, &line);
        lines.push_back(line);
      } while (!AtEndOfText(reader));
      EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.bytes);
      RewindTextReader(reader);
    }
    CloseTextReader(reader);
    // Not told to, a reader keeps the mark.
    EXPECT_EQ(ReadAll(c.bytes)[0],
              c.bytes.substr(0, c.bytes.find_first_of("\r\n\x1A")))
        << testing::PrintToString(c.bytes);
  }
}

// The mark is found also where the system hands the file over a byte or
// two at a time.
TEST(TextFileShortReadsTest, ByteOrderMarkIsFoundAcrossShortReads) {
  for (size_t limit : {1, 2, 3}) {
    MemoryPlatform platform;
    platform.readLimit = limit;
    platform.PutFile("IN.TXT", std::string(kByteOrderMark) + "*\r\ntag");
    Runtime runtime;
    UseWholePlatform(runtime, platform);
    TextReader reader;
    OpenTextReader(reader, runtime, "IN.TXT", Site{});
    reader.dropByteOrderMark = true;
    std::string line;
    ReadTextLine(reader, kWholeLine, &line);
    EXPECT_EQ(line, "*") << limit;
    ReadTextLine(reader, kWholeLine, &line);
    EXPECT_EQ(line, "tag") << limit;
    CloseTextReader(reader);
  }
}

// With the mark dropped the lines are still counted, sought and skipped
// as in the file without it: line 1 begins at offset 0.
TEST_F(TextFileTest, ByteOrderMarkKeepsLineCountsAndOffsets) {
  const std::string bom(kByteOrderMark);
  WriteFileBytes("in.txt", bom + "*\r\none\r\n*\r\ntwo\r\n");
  TextReader reader;
  OpenTextReader(reader, runtime_, "in.txt", Site{});
  reader.dropByteOrderMark = true;
  std::string line;
  EXPECT_TRUE(SeekTextLine(reader, 0));
  ReadTextLine(reader, kWholeLine, &line);
  EXPECT_EQ(line, "*");
  EXPECT_EQ(TextReaderOffset(reader), 6);
  for (int64_t inside = 1; inside <= 3; ++inside) {
    EXPECT_FALSE(SeekTextLine(reader, inside)) << inside;
  }
  EXPECT_TRUE(SeekTextLine(reader, 6));
  ReadTextLine(reader, kWholeLine, &line);
  EXPECT_EQ(line, "one");
  RewindTextReader(reader);
  SkipTextLines(reader, 2);
  ReadTextLine(reader, kWholeLine, &line);
  EXPECT_EQ(line, "*");
  RewindTextReader(reader);
  SkipTextLines(reader, 100);  // more than the file holds, counted in bulk
  EXPECT_TRUE(AtEndOfText(reader));
  CloseTextReader(reader);
}

TEST_F(TextFileTest, LinesAcrossTheBufferBoundary) {
  // A line end (CR, LF, or the Ctrl-Z) falling on each side of the edge of
  // a read block.
  for (size_t length = kReadBufferSize - 2; length <= kReadBufferSize + 1;
       ++length) {
    std::string first(length, 'a');
    EXPECT_EQ(ReadAll(first + "\r\nB\r\n"),
              (std::vector<std::string>{first, "B"}))
        << length;
    EXPECT_EQ(ReadAll(first + "\x1A"
                              "B"),
              (std::vector<std::string>{first}))
        << length;
    std::vector<std::string> cut = ReadAll(first + "\r\nB", 255);
    EXPECT_EQ(cut, (std::vector<std::string>{first.substr(0, 255), "B"}))
        << length;
  }
}

TEST_F(TextFileTest, SkipTextLinesCountsEveryLineEnd) {
  struct Case {
    std::string bytes;
    int64_t count;
    std::string next;  // the line read after the skip
  };
  const Case cases[] = {
      {"A\r\nB\r\nC\r\n", 0, "A"},
      {"A\r\nB\r\nC\r\n", -3, "A"},
      {"A\r\nB\r\nC\r\n", 2, "C"},
      {"A\nX\r\nB\r\n", 1, "X"},
      {"A\n\nB\n", 2, "B"},
      {"A\r\n\nB", 2, "B"},
      {"A\r\rB", 2, "B"},
      {"A\rB\rC", 2, "C"},
      {"A\r\nB\r\n", 5, ""},
      {"A\r\n\x1A"
       "B\r\nC\r\n",
       1, ""},
  };
  for (const Case& c : cases) {
    WriteFileBytes("in.txt", c.bytes);
    TextReader reader;
    OpenTextReader(reader, runtime_, "in.txt", Site{});
    SkipTextLines(reader, c.count);
    std::string line;
    ReadTextLine(reader, kWholeLine, &line);
    EXPECT_EQ(line, c.next) << c.bytes << " skip " << c.count;
    CloseTextReader(reader);
  }
}

TEST_F(TextFileTest, SkipTextLinesOverManyBlocks) {
  // Lines of varying length so that line ends fall on block edges.
  for (std::string end : {"\r\n", "\r", "\n"}) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
      bytes += "line " + std::to_string(i) + std::string(i % 37, '.') + end;
    }
    WriteFileBytes("in.txt", bytes);
    for (int64_t skip : {1, 4095, 4096, 12345, 19999}) {
      TextReader reader;
      OpenTextReader(reader, runtime_, "in.txt", Site{});
      SkipTextLines(reader, skip);
      std::string line;
      ReadTextLine(reader, kWholeLine, &line);
      EXPECT_EQ(line,
                "line " + std::to_string(skip) + std::string(skip % 37, '.'))
          << end.size();
      CloseTextReader(reader);
    }
  }
}

TEST_F(TextFileTest, SkipTextLinesStopsAtCtrlZ) {
  // Many lines, so that the skip counts whole blocks; a Ctrl-Z after line
  // 80 ends the file, in the first block and in a later one.
  for (size_t padding : {size_t{0}, 2 * kReadBufferSize}) {
    std::string bytes(padding, 'p');
    bytes += "\r\n";
    for (int i = 1; i <= 100; ++i) {
      bytes += "line " + std::to_string(i) + "\n";
      if (i == 80) bytes += "\x1A";
    }
    WriteFileBytes("in.txt", bytes);
    for (int64_t skip : {70, 79, 80, 90}) {
      TextReader reader;
      OpenTextReader(reader, runtime_, "in.txt", Site{});
      SkipTextLines(reader, skip + 1);
      std::string line;
      ReadTextLine(reader, kWholeLine, &line);
      EXPECT_EQ(line, skip < 80 ? "line " + std::to_string(skip + 1) : "")
          << padding << " skip " << skip;
      EXPECT_EQ(AtEndOfText(reader), skip >= 79) << padding << " " << skip;
      CloseTextReader(reader);
    }
  }
}

TEST_F(TextFileTest, SkipTextLinesKeepsACrLfSplitByTheBlockEdge) {
  // The first block ends with the CR, the next begins with its LF.
  std::string bytes = std::string(kReadBufferSize - 1, 'a') + "\r\n";
  for (int i = 1; i <= 200; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  WriteFileBytes("in.txt", bytes);
  TextReader reader;
  OpenTextReader(reader, runtime_, "in.txt", Site{});
  SkipTextLines(reader, 101);
  std::string line;
  ReadTextLine(reader, kWholeLine, &line);
  EXPECT_EQ(line, "line 101");
  CloseTextReader(reader);
}

TEST_F(TextFileTest, LinesAreCopiedWholeWhateverTheirLength) {
  std::string huge(3 * kReadBufferSize + 17, 'h');
  WriteFileBytes("in.txt", "short\r\n" + huge + "\r\nlast");
  TextReader reader;
  OpenTextReader(reader, runtime_, "in.txt", Site{});
  TextWriter writer;
  CreateTextWriter(writer, runtime_, "out.txt", NameKind::kTyped, Site{});
  // The first 255 characters to look at, the rest copied behind them.
  std::string start;
  ReadLineStart(reader, 255, &start);
  EXPECT_EQ(start, "short");
  WriteTextPiece(writer, start);
  CopyRestOfLine(reader, writer);
  EndTextLine(writer);
  ReadLineStart(reader, 255, &start);
  EXPECT_EQ(start, huge.substr(0, 255));
  WriteTextPiece(writer, start);
  CopyRestOfLine(reader, writer);
  EndTextLine(writer);
  CopyTextLine(reader, writer);
  EXPECT_TRUE(AtEndOfText(reader));
  CloseTextWriter(writer);
  CloseTextReader(reader);
  EXPECT_EQ(ReadFileBytes("out.txt"), "short\r\n" + huge + "\r\nlast\r\n");
}

// The text as a line-by-line copy writes it: cut at its first Ctrl-Z,
// every line, the last too, ended with @a lineEnd.
std::string CopiedLineByLine(const std::string& text,
                             std::string_view lineEnd) {
  std::string kept = text.substr(0, text.find('\x1A'));
  std::string out;
  bool inLine = false;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] != '\r' && kept[i] != '\n') {
      out += kept[i];
      inLine = true;
      continue;
    }
    if (kept[i] == '\r' && i + 1 < kept.size() && kept[i + 1] == '\n') ++i;
    out += lineEnd;
    inLine = false;
  }
  if (inLine) out += lineEnd;
  return out;
}

TEST_F(TextFileTest, RestOfTextIsCopiedInBulkAcrossTheBlockEdge) {
  // Every line-end style, and their mixes, with a line end on each side of
  // a read block's edge (a CR LF split by it too), into either line end.
  const std::vector<std::string> ends = {"\r\n",   "\n",     "\r",
                                         "\r\n\n", "\n\r\n", "\r\r\n"};
  for (std::string_view lineEnd : {kCrLf, kLfOnly}) {
    for (const std::string& end : ends) {
      for (size_t length = kReadBufferSize - 3; length <= kReadBufferSize + 1;
           ++length) {
        std::string lines;
        while (lines.size() < length) lines += "line" + end;
        std::string text =
            "#JQT" + end + lines.substr(0, length) + end + "mid" + end + "last";
        for (const std::string& tail : {std::string(), end + "\x1A" + "gone"}) {
          WriteFileBytes("in.txt", text + tail);
          TextReader reader;
          OpenTextReader(reader, runtime_, "in.txt", Site{});
          TextWriter writer;
          CreateTextWriter(writer, runtime_, "out.txt", NameKind::kTyped,
                           Site{});
          writer.lineEnd = lineEnd;
          std::string marker;
          ReadLineStart(reader, 255, &marker);
          CopyRestOfText(reader, writer);
          EXPECT_TRUE(AtEndOfText(reader));
          CloseTextWriter(writer);
          CloseTextReader(reader);
          // The marker line's end: a CR LF counts as one.
          size_t markerEnd = text.compare(4, 2, "\r\n") == 0 ? 2 : 1;
          std::string skipped = text.substr(4 + markerEnd);
          EXPECT_EQ(ReadFileBytes("out.txt"),
                    CopiedLineByLine(skipped + tail, lineEnd))
              << length << " " << testing::PrintToString(end)
              << testing::PrintToString(tail);
        }
      }
    }
  }
}

TEST_F(TextFileTest, SkipRestOfLineDropsTheLineEnd) {
  WriteFileBytes("in.txt", std::string(400, 'z') + "\r\nafter\r\n");
  TextReader reader;
  OpenTextReader(reader, runtime_, "in.txt", Site{});
  std::string start;
  ReadLineStart(reader, 255, &start);
  SkipRestOfLine(reader);
  std::string line;
  ReadTextLine(reader, 255, &line);
  EXPECT_EQ(line, "after");
  CloseTextReader(reader);
}

TEST_F(TextFileTest, DetectLineEndLooksAtTheFirstLineEndOnly) {
  std::string longLine(2 * kReadBufferSize + 5, 'l');
  struct Case {
    const char* name;
    std::string bytes;
    std::string_view lineEnd;
  };
  const Case cases[] = {
      {"empty", "", kCrLf},
      {"no line end", "abc", kCrLf},
      {"LF", "a\nb\r\n", kLfOnly},
      {"CR LF", "a\r\nb\n", kCrLf},
      {"CR", "a\rb\n", kCrLf},
      {"LF first of all", "\n", kLfOnly},
      {"LF behind Ctrl-Z", "a\x1A\n", kCrLf},
      {"LF beyond the first blocks", longLine + "\nb", kLfOnly},
      {"no line end over many blocks", longLine, kCrLf},
  };
  for (const Case& c : cases) {
    WriteFileBytes("in.txt", c.bytes);
    TextReader reader;
    OpenTextReader(reader, runtime_, "in.txt", Site{});
    EXPECT_EQ(DetectLineEnd(reader), c.lineEnd) << c.name;
    // The reader is back at the start.
    std::string line;
    ReadTextLine(reader, kWholeLine, &line);
    std::string first = c.bytes.substr(0, c.bytes.find_first_of("\r\n\x1A"));
    EXPECT_EQ(line, first) << c.name;
    CloseTextReader(reader);
  }
}

TEST_F(TextFileTest, WriterEndsLinesWithItsLineEnd) {
  TextWriter writer;
  CreateTextWriter(writer, runtime_, "out.txt", NameKind::kTyped, Site{});
  writer.lineEnd = kLfOnly;
  WriteTextLine(writer, "one");
  EndTextLine(writer);
  CloseTextWriter(writer);
  EXPECT_EQ(ReadFileBytes("out.txt"), "one\n\n");
}

TEST_F(TextFileTest, WriterEndsEveryLineWithCrLf) {
  TextWriter writer;
  CreateTextWriter(writer, runtime_, "out.txt", NameKind::kTyped, Site{});
  WriteTextLine(writer, "one");
  WriteTextLine(writer, "");
  WriteTextPiece(writer, "JQT ");
  WriteTextLine(writer, "two");
  CloseTextWriter(writer);
  EXPECT_EQ(ReadFileBytes("out.txt"), "one\r\n\r\nJQT two\r\n");
}

TEST_F(TextFileTest, FailuresReportTheOperationAndItsCode) {
  WriteFileBytes("in.txt", "A\r\n");
  platform_.failAt = 1;  // the first read, right after the open
  platform_.failCode = kDosReadError;
  int code = RunToExit([&] {
    TextReader reader;
    OpenTextReader(reader, runtime_, "in.txt", Site{0x0ABC, 0x0100});
    AtEndOfText(reader);
  });
  EXPECT_EQ(code, kDosReadError);
  EXPECT_EQ(platform_.console, "Runtime error 100 at 0ABC:0101.\n");

  TestPlatform missing;
  Runtime runtime;
  UseWholePlatform(runtime, missing);
  code = RunToExit([&] {
    TextReader reader;
    OpenTextReader(reader, runtime, "nothere.txt", Site{0x0001, 0x0010});
  });
  EXPECT_EQ(code, kDosFileNotFound);
  EXPECT_EQ(missing.console, "Runtime error 002 at 0001:0010.\n");
}

// Where reading line by line finds each line, and the line found there.
std::vector<std::pair<int64_t, std::string>> LineStarts(Runtime& runtime) {
  std::vector<std::pair<int64_t, std::string>> starts;
  TextReader reader;
  OpenTextReader(reader, runtime, "in.txt", Site{});
  while (!AtEndOfText(reader)) {
    int64_t offset = TextReaderOffset(reader);
    std::string line;
    ReadTextLine(reader, kWholeLine, &line);
    starts.emplace_back(offset, line);
  }
  CloseTextReader(reader);
  return starts;
}

// The first read after a seek takes only a short block: a line that runs
// past it, with its end on either side of the block's edge or far beyond,
// is still read whole, and so is the line after it.
TEST_F(TextFileTest, LineLongerThanTheFirstReadAfterASeek) {
  for (std::string end : {"\r", "\r\n", "\n"}) {
    for (size_t length :
         {kSeekReadSize - 4, kSeekReadSize - 3, kSeekReadSize - 2,
          kSeekReadSize - 1, kSeekReadSize, 3 * kSeekReadSize + 5}) {
      std::string tag(length, 't');
      WriteFileBytes("in.txt", "*\r\n" + tag + end + "next\r\n");
      TextReader reader;
      OpenTextReader(reader, runtime_, "in.txt", Site{});
      ASSERT_TRUE(SeekTextLine(reader, 3));
      std::string line;
      ReadTextLine(reader, kWholeLine, &line);
      EXPECT_EQ(line, tag) << length << " " << testing::PrintToString(end);
      ReadTextLine(reader, kWholeLine, &line);
      EXPECT_EQ(line, "next") << length << " " << testing::PrintToString(end);
      CloseTextReader(reader);
    }
  }
}

// A reader moved to a byte offset agrees with reading line by line: it
// lands exactly where a line begins, and reads that line from there.
// The sources the seeks are tried on: short ones of every kind, and line
// ends on both sides of a read block's edge.
std::vector<std::string> SeekSources() {
  std::vector<std::string> sources = {
      "",        "a",         "\r\n",           "a\r\nb",
      "\r\r\nx", "\n\nx\r\n", "a\rb\r\nc\n\rd", "x\r\n\x1A\r\ny",
      "\x1A"};
  uint32_t state = 7;
  for (int i = 0; i < 200; ++i) {
    std::string bytes;
    for (int n = 0; n < 12; ++n) {
      state = state * 1103515245u + 12345u;
      bytes += "ab*\r\n\r\n\x1A"[(state >> 16) % 8];
    }
    sources.push_back(bytes);
  }
  // Line ends on both sides of a read block's edge.
  for (std::string end : {"\r", "\r\n", "\n"}) {
    std::string edge = std::string(kReadBufferSize - 2, 'e') + end + "next";
    sources.push_back(edge);
  }
  return sources;
}

TEST_F(TextFileTest, SeekTextLineFindsExactlyTheLineStarts) {
  for (const std::string& bytes : SeekSources()) {
    WriteFileBytes("in.txt", bytes);
    std::vector<std::pair<int64_t, std::string>> starts = LineStarts(runtime_);
    size_t nextStart = 0;
    // Past the first Ctrl-Z the file has ended, which only a read from the
    // start can tell.
    int64_t size =
        static_cast<int64_t>(std::min(bytes.find('\x1A'), bytes.size()));
    int64_t from = size > 64 ? size - 8 : 0;  // the long ones near their end
    while (nextStart < starts.size() && starts[nextStart].first < from) {
      ++nextStart;
    }
    for (int64_t offset = from; offset <= size + 1; ++offset) {
      bool expected =
          nextStart < starts.size() && starts[nextStart].first == offset;
      TextReader reader;
      OpenTextReader(reader, runtime_, "in.txt", Site{});
      bool found = SeekTextLine(reader, offset);
      EXPECT_EQ(found, expected)
          << testing::PrintToString(bytes) << " at " << offset;
      if (found && expected) {
        EXPECT_EQ(TextReaderOffset(reader), offset);
        std::string line;
        ReadTextLine(reader, kWholeLine, &line);
        EXPECT_EQ(line, starts[nextStart].second);
      }
      if (expected) ++nextStart;
      // Back at the start, the reader reads the file as a fresh one does.
      RewindTextReader(reader);
      std::string line;
      ReadTextLine(reader, kWholeLine, &line);
      EXPECT_EQ(line, starts.empty() ? "" : starts[0].second);
      CloseTextReader(reader);
    }
  }
}

// A reader that holds a block, read from the start or after a seek, moves
// to an offset in it as a fresh reader gets there: every pair of seeks,
// forwards and back.
TEST_F(TextFileTest, SeekTextLineInTheBlockHeldAgreesWithAFreshOne) {
  for (const std::string& bytes : SeekSources()) {
    WriteFileBytes("in.txt", bytes);
    std::vector<std::pair<int64_t, std::string>> starts = LineStarts(runtime_);
    int64_t size =
        static_cast<int64_t>(std::min(bytes.find('\x1A'), bytes.size()));
    int64_t from = size > 64 ? size - 8 : 0;
    auto lineAt = [&starts](int64_t offset) -> const std::string* {
      for (const auto& start : starts) {
        if (start.first == offset) return &start.second;
      }
      return nullptr;
    };
    TextReader reader;
    OpenTextReader(reader, runtime_, "in.txt", Site{});
    for (int64_t first = from; first <= size + 1; ++first) {
      for (int64_t second = from; second <= size + 1; ++second) {
        RewindTextReader(reader);
        std::string line;
        ReadTextLine(reader, kWholeLine, &line);  // the first block is held
        if (!SeekTextLine(reader, first)) RewindTextReader(reader);
        const std::string* expected = lineAt(second);
        bool found = SeekTextLine(reader, second);
        EXPECT_EQ(found, expected != nullptr)
            << testing::PrintToString(bytes) << " at " << first << ", "
            << second;
        if (found && expected != nullptr) {
          EXPECT_EQ(TextReaderOffset(reader), second);
          ReadTextLine(reader, kWholeLine, &line);
          EXPECT_EQ(line, *expected);
        }
      }
    }
    CloseTextReader(reader);
  }
}

}  // namespace
}  // namespace jqt
