#include "compiler/compiler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>

#include "tests/library_snapshot.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

TEST(ParseCompilerArgsTest, Table) {
  struct Case {
    std::vector<std::string> arguments;
    TagMode mode;
    bool verbose;
    uint16_t listLengthOption;
    std::string libraryPath;
  };
  const TagMode kLine = TagMode::kTagline;
  const TagMode kHead = TagMode::kHeader;
  const Case cases[] = {
      {{}, kLine, false, 999, ".\\"},
      {{"h", "v"}, kHead, true, 999, ".\\"},
      {{"H", "V", "500", "c:\\tags\\"}, kHead, true, 500, "C:\\TAGS\\"},
      {{"./tags/"}, kLine, false, 999, "./TAGS/"},
      {{"HV"}, kLine, false, 999, "HV"},  // not exactly H or V: a path
      {{"-V"}, kLine, false, 999, "-V"},
      {{"-1"}, kLine, false, 65535, ".\\"},
      {{"66535"}, kLine, false, 999, ".\\"},  // modulo 65,536
      {{"$3E7"}, kLine, false, 999, ".\\"},
      {{"+12"}, kLine, false, 12, ".\\"},
      {{"5", "7"}, kLine, false, 7, ".\\"},  // the later one wins
      {{"a\\", "b\\"}, kLine, false, 999, "B\\"},
      {{"99999999999"}, kLine, false, 999, "99999999999"},  // beyond 32 bits
      {{"c:\\tags"}, kLine, false, 999, "C:\\TAGS"},  // no backslash added
      // A number lies in the signed 32-bit range, in hexadecimal too.
      {{"$7FFFFFFF"}, kLine, false, 65535, ".\\"},
      {{"-$80000000"}, kLine, false, 0, ".\\"},
      {{"$FFFFFFFF"}, kLine, false, 999, "$FFFFFFFF"},
      {{"$80000000"}, kLine, false, 999, "$80000000"},
      {{"-$FFFFFFFF"}, kLine, false, 999, "-$FFFFFFFF"},
      {{" 5"}, kLine, false, 999, " 5"},  // a number starts at once
      {{"5 "}, kLine, false, 999, "5 "},
      // Only the first 255 characters are looked at for a number.
      {{std::string(255, '0') + "X"}, kLine, false, 0, ".\\"},
      {{std::string(254, '0') + "7X"}, kLine, false, 7, ".\\"},
      // A path is a name, used whole.
      {{std::string(300, 'p')}, kLine, false, 999, std::string(300, 'P')},
  };
  for (const Case& c : cases) {
    CompileSettings settings = ParseCompilerArgs(c.arguments);
    std::string context = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(settings.mode, c.mode) << context;
    EXPECT_EQ(settings.verbose, c.verbose) << context;
    EXPECT_EQ(settings.listLengthOption, c.listLengthOption) << context;
    EXPECT_EQ(settings.libraryPath, c.libraryPath) << context;
  }
}

// JQT_LIBRARY names the library when no argument does, with its trailing
// separator; failures name it as it was set.
TEST(ParseCompilerArgsTest, TheEnvironmentNamesTheLibraryWhereNoArgumentDoes) {
  struct Case {
    std::vector<std::string> arguments;
    std::string environment;
    std::string libraryPath;
    std::string typedLibraryPath;
  };
  const Case kCases[] = {
      {{}, "", ".\\", ""},
      {{}, "/home/u/tags", "/HOME/U/TAGS\\", "/home/u/tags\\"},
      {{"H", "V"}, "lib/", "LIB/\\", "lib/\\"},
      {{"other/"}, "lib", "OTHER/", "other/"},
  };
  for (const Case& c : kCases) {
    CompileSettings settings = ParseCompilerArgs(c.arguments, c.environment);
    std::string context =
        ::testing::PrintToString(c.arguments) + " " + c.environment;
    EXPECT_EQ(settings.libraryPath, c.libraryPath) << context;
    EXPECT_EQ(settings.typedLibraryPath, c.typedLibraryPath) << context;
  }
}

TEST(ChooseListLengthTest, Table) {
  struct Case {
    uint16_t option;
    int32_t separators;
    uint16_t length;
  };
  const Case cases[] = {
      {999, 0, 0},  // fewer than three: no list
      {999, 2, 0},         {500, 1, 0},
      {999, 3, 0},         {999, 10, 7},
      {999, 998, 995},     {999, 999, 999},
      {999, 5000, 999},    {500, 2000, 1997},  // any other number: S - 3
      {65535, 2000, 1997}, {500, 65540, 65537 - 65536},  // modulo 65,536
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseListLength(c.option, c.separators), c.length)
        << c.option << " " << c.separators;
  }
}

class CompileIndexTest : public ::testing::Test {
 protected:
  CompileIndexTest() { UseWholePlatform(runtime_, platform_); }

  int32_t Compile(const std::string& source, bool verbose = false) {
    WriteFileBytes("JQT.SRC", source);
    CompileSettings settings;
    settings.verbose = verbose;
    return CompileIndex(runtime_, settings);
  }

  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
};

TEST_F(CompileIndexTest, RecordsAndSeparatorCount) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<int32_t> records;
    int32_t separators;
  };
  const Case cases[] = {
      {"worked example",
       CrLfLines({"first tag", "line two", "*", "second", "* free text",
                  "third", "*"}),
       {0, 3, 5},
       3},
      {"empty source", "", {0}, 0},
      {"no final separator", CrLfLines({"a", "*", "b"}), {0, 2}, 1},
      {"final separator without line end", "a\r\n*\r\nb\r\n*", {0, 2}, 2},
      {"empty line after the last separator",
       CrLfLines({"a", "*", ""}) + "\r\n",
       {0, 2},
       1},
      {"two separators in a row",
       CrLfLines({"a", "*", "*", "b", "*"}),
       {0, 2, 3},
       3},
      {"separator first", CrLfLines({"*", "a", "*"}), {0, 1}, 2},
      {"empty line is no separator", CrLfLines({"*", "", "*"}), {0, 1}, 2},
      {"Ctrl-Z ends the source",
       "a\r\n*\r\nb\r\n\x1A*\r\nc\r\n*\r\n",
       {0, 2},
       1},
      {"LF-only source", "a\n*\nb\n*\n", {0, 2}, 2},
      {"lone LF inside a CR LF line", "a\n*\r\nb\r\n*\r\n", {0, 2}, 2},
      {"CR-only source", "a\r*\rb\r*\r", {0, 2}, 2},
      {"long line counts once",
       std::string(300, 'x') + "\r\n*\r\n" + std::string(70000, 'y') +
           "\r\n*\r\nz\r\n",
       {0, 2, 4},
       2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compile(c.source), c.separators) << c.name;
    EXPECT_EQ(ReadFileBytes("JQT.TAG"), Records(c.records)) << c.name;
  }
}

TEST_F(CompileIndexTest, VerboseEchoesLinesAndBlanksSeparators) {
  std::string longLine(300, 'L');
  Compile(CrLfLines({"one", "*", "", longLine, "* sep"}), true);
  EXPECT_EQ(platform_.console, "one\n\n\n" + longLine.substr(0, 255) + "\n\n");
}

// The bulk scan through windows of every small size, and through reading
// where a file cannot be mapped or stops being mappable on the way, gives
// the index reading line by line gives, with Ctrl-Z, CR, LF and "*" on
// every side of a window's edge.
TEST_F(CompileIndexTest, EveryWindowSizeGivesTheLineByLineIndex) {
  std::mt19937 random(11);
  const std::string alphabet = "ab*\r\n\r\n*";
  for (int round = 0; round < 12; ++round) {
    std::string source(150 + random() % 200, 'a');
    for (char& c : source) c = alphabet[random() % alphabet.size()];
    if (round % 3 == 0) source[random() % source.size()] = '\x1A';
    int32_t separators = Compile(source, true);
    std::string expected = ReadFileBytes("JQT.TAG");
    for (size_t window = 1; window <= 70; ++window) {
      platform_.windowLimit = window;
      EXPECT_EQ(Compile(source), separators) << window;
      EXPECT_EQ(ReadFileBytes("JQT.TAG"), expected)
          << "round " << round << ", windows of " << window;
    }
    // Not mappable at all, or no more from some window on.
    platform_.windowLimit = 0;
    EXPECT_EQ(Compile(source), separators);
    EXPECT_EQ(ReadFileBytes("JQT.TAG"), expected);
    platform_.windowLimit = 16;
    size_t before = platform_.fileOps.size();
    Compile(source);
    std::vector<std::string> operations(platform_.fileOps.begin() + before,
                                        platform_.fileOps.end());
    for (size_t k = 0; k < operations.size(); ++k) {
      if (operations[k].rfind("MapWindow ", 0) != 0) continue;
      platform_.failAt = static_cast<int64_t>(platform_.fileOps.size() + k);
      Compile(source);
      EXPECT_EQ(ReadFileBytes("JQT.TAG"), expected) << k;
    }
    platform_.failAt = -1;
  }
  platform_.windowLimit = SIZE_MAX;
}

// A source of several windows, each scanned a part at a time: the records
// run on across every edge between parts and windows, and a Ctrl-Z in a
// later part ends the source there.
TEST_F(CompileIndexTest, LargeSourceScansOnAcrossItsWindowsAndParts) {
  const std::string tag = std::string(1000, 'x') + "\r\n*\r\n";
  std::string source;
  std::vector<int32_t> records = {0};
  while (source.size() < 11 * 1024 * 1024) {
    source += tag;
    records.push_back(static_cast<int32_t>(records.size() * 2));
  }
  records.pop_back();  // the last line, a separator, is no tag's start
  EXPECT_EQ(Compile(source), static_cast<int32_t>(records.size()));
  // Compared whole, not shown: the index is some 40 KiB.
  EXPECT_TRUE(ReadFileBytes("JQT.TAG") == Records(records));
  // Cut off by a Ctrl-Z in the third part of the third window, inside the
  // text line of a tag: the separator lines before it all start tags.
  size_t cut = 2 * 4 * 1024 * 1024 + 2 * 1024 * 1024 + 10;
  ASSERT_LT(cut % tag.size(), 1000u);
  source[cut] = '\x1A';
  size_t separators = cut / tag.size();
  records.resize(separators + 1);
  EXPECT_EQ(Compile(source), static_cast<int32_t>(separators));
  EXPECT_TRUE(ReadFileBytes("JQT.TAG") == Records(records));
}

// The index and the dupe file are written over the old ones in place: what
// the old ones held past the new length goes, whatever it was.
TEST_F(CompileIndexTest, LongerOldIndexAndDupeFileAreCutToTheNewLength) {
  const std::string junk(1000, '\x7F');
  WriteFileBytes("JQT.TAG", junk);
  WriteFileBytes("JQTDUPES.2", junk);
  EXPECT_EQ(Compile(CrLfLines({"a", "*", "b", "*"})), 2);
  EXPECT_EQ(ReadFileBytes("JQT.TAG"), Records({0, 2}));
  WriteInitialDupeFile(runtime_, CompileSettings(), 2);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), Records({0, 0}));
  // Shorter old files grow to the new length.
  WriteFileBytes("JQT.TAG", "\x7F");
  WriteFileBytes("JQTDUPES.2", "");
  EXPECT_EQ(Compile(CrLfLines({"a", "*", "b", "*"})), 2);
  EXPECT_EQ(ReadFileBytes("JQT.TAG"), Records({0, 2}));
  WriteInitialDupeFile(runtime_, CompileSettings(), 2);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), Records({0, 0}));
}

// A source cut short while it is mapped ends the compile with a read error;
// its pages gone read as zeros instead of ending the process.
TEST_F(CompileIndexTest, SourceThatShrinksWhileMappedIsAReadError) {
  std::string source;
  while (source.size() < 3 * 65536) source += "a tag line\r\n*\r\n";
  WriteFileBytes("JQT.SRC", source);
  platform_.whileMapped = [] { truncate("JQT.SRC", 10); };
  CompileSettings settings;
  // Twice: the handler that catches it stays from the first window on.
  for (int run = 0; run < 2; ++run) {
    WriteFileBytes("JQT.SRC", source);
    platform_.console.clear();
    EXPECT_EQ(RunToExit([&] { CompileIndex(runtime_, settings); }),
              kDosReadError);
    EXPECT_EQ(platform_.console, "Runtime error 100 at 0001:0011.\n");
  }
  platform_.whileMapped = nullptr;
}

// The bulk scan cut into parts of a few bytes among several threads,
// every part a window of its own.
TagScanSeams ThreadedSeams(size_t threads, size_t partSize) {
  TagScanSeams seams;
  seams.threads = threads;
  seams.partSize = partSize;
  seams.threadedFrom = 1;
  return seams;
}

// What a compile leaves: the index, the records of the offset file (its
// header names the index's stamp, which differs from compile to compile)
// and the dupe file made for the separator count.
class ThreadedScanTest : public CompileIndexTest {
 protected:
  std::string CompileWith(const std::string& source, const TagScanSeams& seams,
                          bool verbose = false) {
    WriteFileBytes("JQT.SRC", source);
    CompileSettings settings;
    settings.verbose = verbose;
    TagOffsetWriter offsets;
    CompileOptions options;
    options.offsets = &offsets;
    options.scanSeams = &seams;
    int32_t separators = CompileIndex(runtime_, settings, options);
    EXPECT_TRUE(FinishTagOffsets(offsets, ".\\JQT.TAG"));
    uint16_t listLength = ChooseListLength(kDefaultListLength, separators);
    WriteInitialDupeFile(runtime_, settings, listLength);
    std::string offsetRecords = ReadFileBytes("JQT.OFS");
    offsetRecords.erase(0, std::min(offsetRecords.size(), kOffsetHeaderSize));
    return std::to_string(separators) + " index " + ReadFileBytes("JQT.TAG") +
           " offsets " + offsetRecords + " dupes " +
           ReadFileBytes("JQTDUPES." + std::to_string(listLength));
  }
};

// Random sources of every line-end style, some with a byte-order mark or
// a Ctrl-Z, give on several threads in parts of every small size what
// they give on one, and so do sources with more separator lines in a part
// than a thread holds.
TEST_F(ThreadedScanTest, GivesTheOutputOfTheScanOnOneThread) {
  std::mt19937 random(29);
  const std::string alphabets[] = {"ab*\r\n*", "ab*\n*", "ab*\r*",
                                   "ab*\r\n\n\r*"};
  std::vector<std::string> sources;
  for (int round = 0; round < 8; ++round) {
    const std::string& alphabet = alphabets[round % 4];
    std::string source(2000 + random() % 3000, 'a');
    for (char& c : source) c = alphabet[random() % alphabet.size()];
    if (round % 3 == 1) source[random() % source.size()] = '\x1A';
    if (round % 4 == 2) source.insert(0, "\xEF\xBB\xBF*\r\n");
    sources.push_back(source);
  }
  std::string shortTags;
  for (int i = 0; i < 100000; ++i) shortTags += i % 3 == 0 ? "x\n*\n" : "*\r\n";
  for (const std::string& source : sources) {
    std::string expected = CompileWith(source, ThreadedSeams(1, 0));
    for (size_t partSize : {1, 2, 3, 63, 64, 65, 700}) {
      EXPECT_EQ(CompileWith(source, ThreadedSeams(3, partSize)), expected)
          << "parts of " << partSize << ": "
          << ::testing::PrintToString(source.substr(0, 60));
    }
  }
  std::string expected = CompileWith(shortTags, ThreadedSeams(1, 0));
  for (size_t partSize : {65536, 300000}) {
    EXPECT_TRUE(CompileWith(shortTags, ThreadedSeams(2, partSize)) == expected)
        << "parts of " << partSize;
  }
}

// Parts are handed on in order whatever order their threads finish them
// in: the first part is held back until two later ones are done.
TEST_F(ThreadedScanTest, PartsFinishedOutOfOrderAreHandedOnInOrder) {
  std::string source;
  for (int i = 0; i < 400; ++i)
    source += "tag " + std::to_string(i) + "\r\n*\r\n";
  std::string expected = CompileWith(source, ThreadedSeams(1, 0));
  std::mutex mutex;
  std::condition_variable done;
  std::vector<size_t> finished;
  TagScanSeams seams = ThreadedSeams(3, 512);
  seams.beforePart = [&](size_t part) {
    if (part != 0) return;
    std::unique_lock lock(mutex);
    done.wait_for(lock, std::chrono::seconds(10),
                  [&] { return finished.size() >= 2; });
  };
  seams.afterPart = [&](size_t part) {
    std::lock_guard lock(mutex);
    finished.push_back(part);
    done.notify_all();
  };
  EXPECT_EQ(CompileWith(source, seams), expected);
  ASSERT_GE(finished.size(), 3u);
  EXPECT_NE(finished[0], 0u);
  EXPECT_NE(finished[1], 0u);
}

// A source of more tags than the calling thread writes itself: the rest
// go in batches through the threads that write them, and the index and
// the offset file come out as a compile line by line makes them, the
// scan on one thread or on several.
TEST_F(ThreadedScanTest, RecordsWrittenOnTheirOwnThreadsComeOutInOrder) {
  std::string source;
  for (int i = 0; i < 100000; ++i) source += i % 3 ? "tag\r\n*\r\n" : "*\n";
  std::string expected = CompileWith(source, ThreadedSeams(1, 0), true);
  EXPECT_TRUE(CompileWith(source, ThreadedSeams(1, 0)) == expected);
  EXPECT_TRUE(CompileWith(source, ThreadedSeams(3, 4096)) == expected);
}

// A source cut short while one thread's part is being scanned: the pages
// gone read as zeros on whichever thread touches them, and the compile
// ends with a read error, the old index kept.
TEST_F(ThreadedScanTest, SourceThatShrinksUnderOneThreadIsAReadError) {
  std::string source;
  while (source.size() < 300000) source += "a tag line\r\n*\r\n";
  TagScanSeams seams = ThreadedSeams(3, 16384);
  seams.beforePart = [](size_t part) {
    if (part == 5) truncate("JQT.SRC", 10);
  };
  for (int run = 0; run < 2; ++run) {
    WriteFileBytes("JQT.TAG", "old");
    WriteFileBytes("JQT.SRC", source);
    CompileOptions options;
    options.scanSeams = &seams;
    platform_.console.clear();
    EXPECT_EQ(
        RunToExit([&] { CompileIndex(runtime_, CompileSettings(), options); }),
        kDosReadError);
    EXPECT_EQ(platform_.console, "Runtime error 100 at 0001:0011.\n");
    EXPECT_EQ(ReadFileBytes("JQT.TAG"), "old");
    EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>());
  }
}

// Lines counted as if before the source number it as the same source
// with that many lines of text in front does.
TEST_F(CompileIndexTest, LinesBeforeCountAsLinesOfTextInFront) {
  const std::string sources[] = {"", "a\r\n*\r\nb\r\n*\r\n", "*\n*\nx",
                                 "a\r*\r\n\x1A*\r\n"};
  for (const std::string& source : sources) {
    for (bool verbose : {false, true}) {
      std::string context =
          ::testing::PrintToString(source) + (verbose ? " verbose" : " quiet");
      int32_t separators = Compile("x\r\nx\nx\r" + source, verbose);
      std::string expected = ReadFileBytes("JQT.TAG");
      WriteFileBytes("JQT.SRC", source);
      CompileSettings settings;
      settings.verbose = verbose;
      CompileOptions options;
      options.linesBefore = 3;
      EXPECT_EQ(CompileIndex(runtime_, settings, options), separators)
          << context;
      EXPECT_EQ(ReadFileBytes("JQT.TAG"), expected) << context;
    }
  }
}

// An index holds line numbers and its tag count as signed 32-bit numbers:
// a source of more lines ends the compile with code 1, the old index as it
// was, and one line fewer is compiled to the highest numbers there are.
TEST_F(CompileIndexTest, MoreLinesThanAnIndexCanNumberEndTheCompile) {
  struct Case {
    int64_t linesBefore;
    std::string source;
    std::vector<int32_t> records;  // empty: the compile fails
  };
  const int64_t kMost = kMostSourceLines;
  const Case cases[] = {
      {kMost - 3, "a\r\n*\r\nb", {0, INT32_MAX - 1}},
      {kMost - 2, "a\r\n*\r\nb", {}},
      {kMost - 4, "*\r\n*\r\n*\r\n*\r\n", {0, kMost - 3, kMost - 2, kMost - 1}},
      {kMost - 3, "*\r\n*\r\n*\r\n*\r\n", {}},
      {kMost - 1, "", {0}},
      {kMost, "x", {}},
      {kMost * 3, "a\r\n*\r\n", {}},
  };
  // Quiet on one thread, verbose, and quiet on threads in parts of a
  // few bytes, which count the lines of a part before any of its tags.
  const TagScanSeams threaded = ThreadedSeams(3, 4);
  for (const Case& c : cases) {
    for (int way = 0; way < 3; ++way) {
      bool verbose = way == 1;
      std::string context = std::to_string(c.linesBefore) + " " +
                            ::testing::PrintToString(c.source) +
                            (verbose ? " verbose" : " quiet") +
                            (way == 2 ? " threaded" : "");
      WriteFileBytes("JQT.TAG", "old");
      WriteFileBytes("JQT.SRC", c.source);
      CompileSettings settings;
      settings.verbose = verbose;
      CompileOptions options;
      options.linesBefore = c.linesBefore;
      if (way == 2) options.scanSeams = &threaded;
      platform_.console.clear();
      platform_.diagnostics.clear();
      if (!c.records.empty()) {
        CompileIndex(runtime_, settings, options);
        EXPECT_EQ(ReadFileBytes("JQT.TAG"), Records(c.records)) << context;
        continue;
      }
      EXPECT_EQ(RunToExit([&] { CompileIndex(runtime_, settings, options); }),
                1)
          << context;
      EXPECT_NE(platform_.console.find("Runtime error 001 at 0001:0022.\n"),
                std::string::npos)
          << context << platform_.console;
      EXPECT_NE(platform_.diagnostics.find(
                    "JQT.SRC: more than 2147483647 lines, more than a tag "
                    "index can number; the library is left as it was"),
                std::string::npos)
          << context << platform_.diagnostics;
      EXPECT_EQ(ReadFileBytes("JQT.TAG"), "old") << context;
      EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << context;
    }
  }
}

// A whole compile in the test process, over an old library of ten tags
// with a history in its dupe file, the source grown to twenty tags since.
class CompileRunTest : public ::testing::Test {
 protected:
  CompileRunTest() {
    std::vector<std::string> lines;
    for (int t = 0; t < 20; ++t) {
      lines.insert(lines.end(), {"Tag " + std::to_string(t) + ".", "*"});
      if (t == 9) oldSource_ = CrLfLines(lines);
    }
    newSource_ = CrLfLines(lines);
    WriteFileBytes("JQT.SRC", oldSource_);
    EXPECT_EQ(Run(), 0);
    WriteFileBytes("JQTDUPES.7", Records({9, 3, 0, 0, 6, 1, 1}));
    oldLibrary_ = TakeLibrarySnapshot();
    oldOffsets_ = ReadFileBytes("JQT.OFS");
    // The source edited since, long enough ago that no compile waits.
    WriteFileBytes("JQT.SRC", newSource_);
    usleep(30000);
    EXPECT_EQ(Run(), 0);
    newLibrary_ = TakeLibrarySnapshot();
  }

  int Run() {
    runtime_ = Runtime();
    UseWholePlatform(runtime_, platform_);
    return RunToExit([this] { RunCompiler(runtime_); });
  }

  // Everything but the source, which stays as it is from the start.
  static void Clear() {
    for (const std::string& name : ListDirectory(".")) {
      if (name != "JQT.SRC") unlink(name.c_str());
    }
  }

  // The old library as it stood, the source edited since.
  void PutOldLibraryBack() {
    Clear();
    WriteFileBytes("JQT.TAG", oldLibrary_.index);
    for (const auto& [name, bytes] : oldLibrary_.dupeFiles) {
      WriteFileBytes(name, bytes);
    }
    WriteFileBytes("JQT.OFS", oldOffsets_);
  }

  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
  std::string oldSource_;
  std::string newSource_;
  std::string oldOffsets_;
  LibrarySnapshot oldLibrary_;
  LibrarySnapshot newLibrary_;
};

// Stopped before any file operation, as a kill would stop it, the compile
// leaves the old library or the new one: the index never without its own
// dupe file, and neither ever part written.
TEST_F(CompileRunTest, EveryMomentLeavesTheOldLibraryOrTheNew) {
  PutOldLibraryBack();
  size_t moments = 0;
  platform_.beforeFileOp = [&](const std::string& operation) {
    ++moments;
    EXPECT_TRUE(
        IsOldOrNewLibrary(TakeLibrarySnapshot(), oldLibrary_, newLibrary_))
        << "before " << operation;
  };
  EXPECT_EQ(Run(), 0);
  platform_.beforeFileOp = nullptr;
  EXPECT_EQ(TakeLibrarySnapshot(), newLibrary_);
  EXPECT_GT(moments, 20u);
}

// A failure of any file operation leaves the old library whole until the
// new dupe file is in place, and from then on what a kill there would;
// where it fails only the offset file, the new library. No file of the
// compile's own stays behind, but one whose erase was the failure.
TEST_F(CompileRunTest, AFailureAnywhereLeavesTheOldLibraryOrTheNew) {
  PutOldLibraryBack();
  platform_.fileOps.clear();
  ASSERT_EQ(Run(), 0);
  const std::vector<std::string> operations = platform_.fileOps;
  size_t dupesInPlace = 0;
  while (operations[dupesInPlace].rfind("ReplaceFile ./JQD", 0) != 0) {
    ASSERT_LT(++dupesInPlace, operations.size());
  }
  // The offset file is written and put in place too.
  EXPECT_NE(std::find_if(operations.begin(), operations.end(),
                         [](const std::string& operation) {
                           return operation.rfind("ReplaceFile ./JQO", 0) == 0;
                         }),
            operations.end());
  int failedRuns = 0;
  for (size_t k = 0; k < operations.size(); ++k) {
    PutOldLibraryBack();
    platform_.fileOps.clear();
    platform_.failAt = static_cast<int64_t>(k);
    int code = Run();
    platform_.failAt = -1;
    LibrarySnapshot library = TakeLibrarySnapshot();
    const std::string& failed = operations[k];
    if (code != 0) ++failedRuns;
    if (code == 0) {
      // Only an old list that could not be removed may stay.
      bool removal = failed.rfind("EraseFile .\\JQTDUPES", 0) == 0 ||
                     (failed.rfind("FindAll ", 0) == 0 && k > dupesInPlace);
      EXPECT_TRUE(
          library == newLibrary_ ||
          (removal && IsLibraryOneOf(library, newLibrary_, oldLibrary_)))
          << failed;
    } else if (k <= dupesInPlace) {
      EXPECT_EQ(library, oldLibrary_) << failed << ": " << code;
    } else {
      EXPECT_TRUE(IsOldOrNewLibrary(library, oldLibrary_, newLibrary_))
          << failed << ": " << code;
    }
    std::vector<std::string> left = ListWorkFiles(".");
    if (failed.rfind("EraseEvenReadOnlyFile ", 0) == 0) left.clear();
    EXPECT_EQ(left, std::vector<std::string>()) << failed;
  }
  EXPECT_GT(failedRuns, 10);
}
// A large source's records are written and synced on threads of their own
// while the scan goes on. A write or a sync of the index that fails there,
// early, midway or last, ends the compile as the same failure does where
// the calling thread writes (a small source): the same code and report,
// the old library as it was, no work file left. A sync of the offset file
// that fails there only leaves the library without one.
TEST_F(CompileRunTest, FailureOnTheRecordThreadsEndsTheCompileAsEver) {
  std::string large;
  for (int i = 0; i < 700000; ++i) large += i % 2 ? "t\r\n*\r\n" : "*\r\n";
  const std::string kIndexWrite = "WriteFile ./JQI?????.NEW";
  const std::string kIndexSync = "SyncFile ./JQI?????.NEW";
  const std::string kOffsetsSync = "SyncFile ./JQO?????.NEW";
  PutOldLibraryBack();
  WriteFileBytes("JQT.SRC", large);
  usleep(30000);
  platform_.fileOps.clear();
  ASSERT_EQ(Run(), 0);
  const int64_t indexWrites = std::count(platform_.fileOps.begin(),
                                         platform_.fileOps.end(), kIndexWrite);
  ASSERT_GT(indexWrites, 10);
  struct Case {
    std::string operation;
    int64_t passing;  // such operations that pass before one fails
  };
  const Case cases[] = {{kIndexWrite, 3},
                        {kIndexWrite, indexWrites / 2},
                        {kIndexWrite, indexWrites - 1},
                        {kIndexSync, 0}};
  for (const Case& c : cases) {
    std::string context = c.operation + " " + std::to_string(c.passing);
    // The same operation failing on the calling thread, the first of its
    // kind there.
    PutOldLibraryBack();
    WriteFileBytes("JQT.SRC", newSource_);
    platform_.console.clear();
    platform_.diagnostics.clear();
    platform_.failOpStart = c.operation;
    platform_.failOpCount = 0;
    int expectedCode = Run();
    std::string expectedConsole = platform_.console;
    std::string expectedDiagnostics = platform_.diagnostics;
    ASSERT_NE(expectedCode, 0) << context;
    PutOldLibraryBack();
    WriteFileBytes("JQT.SRC", large);
    platform_.console.clear();
    platform_.diagnostics.clear();
    platform_.failOpCount = c.passing;
    EXPECT_EQ(Run(), expectedCode) << context;
    platform_.failOpStart.clear();
    EXPECT_EQ(platform_.console, expectedConsole) << context;
    EXPECT_EQ(platform_.diagnostics, expectedDiagnostics) << context;
    EXPECT_EQ(TakeLibrarySnapshot(), oldLibrary_) << context;
    EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << context;
  }
  PutOldLibraryBack();
  WriteFileBytes("JQT.SRC", large);
  platform_.failOpStart = kOffsetsSync;
  platform_.failOpCount = 0;
  EXPECT_EQ(Run(), 0);
  platform_.failOpStart.clear();
  EXPECT_NE(TakeLibrarySnapshot().index, "?");
  EXPECT_FALSE(PathExists("JQT.OFS"));
  EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>());
}
}  // namespace
}  // namespace jqt
