// JQTComp run as a user runs it, in a temporary directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "common/record_file.h"
#include "common/text_file.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

const std::string kTitle = "JQTComp for : \nJQT Tagline System 1.0\n\n";

class CompilerE2eTest : public ::testing::Test {
 protected:
  ProgramResult Compile(const std::vector<std::string>& arguments = {}) {
    return RunProgram(JqtCompPath(), arguments, dir_.path(), "", "");
  }

  ScopedTempDir dir_;
};

// A source of @a separators tags of one line each, the last line of the
// file a separator.
std::string SourceWithSeparators(int separators) {
  std::string source;
  for (int i = 0; i < separators; ++i) {
    source += "Tagline number " + std::to_string(i) + "\r\n*\r\n";
  }
  return source;
}

std::vector<int32_t> DecodeAll(const std::string& bytes) {
  std::vector<int32_t> values;
  for (size_t i = 0; i + kRecordSize <= bytes.size(); i += kRecordSize) {
    values.push_back(DecodeRecord(bytes.data() + i));
  }
  return values;
}

TEST_F(CompilerE2eTest, WorkedExampleToTheByte) {
  WriteFileBytes("JQT.SRC", CrLfLines({"The first tag,", "on two lines.", "*",
                                       "The second tag.", "* free text",
                                       "The third tag.", "*"}));
  // A source changed only just now gets no byte offset file.
  usleep(30000);
  ProgramResult result = Compile();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kTitle);
  EXPECT_EQ(
      ReadFileBytes("JQT.TAG"),
      std::string("\x00\x00\x00\x00\x03\x00\x00\x00\x05\x00\x00\x00", 12));
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"JQT.OFS", "JQT.SRC", "JQT.TAG",
                                      "JQTDUPES.0"}));
  EXPECT_EQ(ReadFileBytes("JQTDUPES.0"), "");
}

TEST_F(CompilerE2eTest, InitialDupeLists) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(10));
  ASSERT_EQ(Compile().exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.7"), Records({0, 0, 6, 1, 1, 4, 2}));

  WriteFileBytes("JQT.SRC", SourceWithSeparators(999));
  ASSERT_EQ(Compile().exitCode, 0);
  std::vector<int32_t> list = DecodeAll(ReadFileBytes("JQTDUPES.999"));
  ASSERT_EQ(list.size(), 999u);
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 5),
            (std::vector<int32_t>{0, 31, 860, 202, 272}));
  // The earlier dupe file stays beside the new one.
  EXPECT_TRUE(PathExists("JQTDUPES.7"));
}

TEST_F(CompilerE2eTest, LongListKeepsThreeDigitsOfItsName) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(2000));
  ASSERT_EQ(Compile({"500"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.199").size(), 1997u * 4);
  EXPECT_EQ(DecodeAll(ReadFileBytes("JQT.TAG")).size(), 2000u);
}

TEST_F(CompilerE2eTest, NumberOptionOtherThan999) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(1200));
  ASSERT_EQ(Compile({"-1"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.119").size(), 1197u * 4);
  ASSERT_EQ(Compile({"999"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.999").size(), 999u * 4);
}

TEST_F(CompilerE2eTest, FewerThanThreeSeparatorsGiveAnEmptyList) {
  WriteFileBytes("JQT.SRC", "");
  ASSERT_EQ(Compile().exitCode, 0);
  EXPECT_EQ(ReadFileBytes("JQT.TAG"), Records({0}));
  EXPECT_EQ(ReadFileBytes("JQTDUPES.0"), "");
}

TEST_F(CompilerE2eTest, HeaderModeVerboseInALowerCaseDirectory) {
  mkdir("tags", 0755);
  WriteFileBytes("tags/jqh.src",
                 CrLfLines({"From: #FN", "*", "Header " + std::string(300, 'x'),
                            "*", ""}) +
                     "last");
  usleep(30000);
  ProgramResult result = Compile({"h", "v", "./tags/"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kTitle + "From: #FN\n\nHeader " +
                               std::string(248, 'x') + "\n\n\nlast\n");
  EXPECT_EQ(ListDirectory("tags"),
            (std::vector<std::string>{"JQH.OFS", "JQH.TAG", "JQHDUPES.0",
                                      "jqh.src"}));
  EXPECT_EQ(ReadFileBytes("tags/JQH.TAG"), Records({0, 2, 4}));
}

TEST_F(CompilerE2eTest, FailuresEndWithTheRuntimeErrorLine) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"missing source", {}, 2, "Runtime error 002 at 0001:0010.\n"},
      {"path without backslash",
       {"tags"},
       2,
       "Runtime error 002 at 0001:0010.\n"},
      {"missing directory",
       {"nodir\\"},
       3,
       "Runtime error 003 at 0001:0010.\n"},
      // Beyond the signed 32-bit range a "$" value is no number, so it
      // names the library.
      {"$FFFFFFFF", {"$FFFFFFFF"}, 2, "Runtime error 002 at 0001:0010.\n"},
      {"$80000000", {"$80000000"}, 2, "Runtime error 002 at 0001:0010.\n"},
      {"-$FFFFFFFF", {"-$FFFFFFFF"}, 2, "Runtime error 002 at 0001:0010.\n"},
  };
  mkdir("tags", 0755);
  WriteFileBytes("tags/JQT.SRC", SourceWithSeparators(5));
  for (const Case& c : cases) {
    ProgramResult result = Compile(c.arguments);
    EXPECT_EQ(result.exitCode, c.code) << c.name;
    EXPECT_EQ(result.output, kTitle + c.line) << c.name;
  }
  // Nothing was written anywhere.
  EXPECT_EQ(ListDirectory("."), (std::vector<std::string>{"tags"}));
}

TEST_F(CompilerE2eTest, ReadOnlyLibraryFilesAreCode5) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(10));
  WriteFileBytes("JQT.TAG", "old");
  SetReadOnly("JQT.TAG", true);
  ProgramResult result = Compile();
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.output, kTitle + "Runtime error 005 at 0001:0020.\n");
  EXPECT_EQ(ReadFileBytes("JQT.TAG"), "old");

  SetReadOnly("JQT.TAG", false);
  WriteFileBytes("jqtdupes.7", "old");
  SetReadOnly("jqtdupes.7", true);
  result = Compile();
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.output, kTitle + "Runtime error 005 at 0001:0030.\n");
  // Refused before either file took its place: the old library is whole,
  // the new index never there without its dupe file.
  EXPECT_EQ(ReadFileBytes("JQT.TAG"), "old");
  EXPECT_EQ(ReadFileBytes("jqtdupes.7"), "old");
  EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>());
}

TEST_F(CompilerE2eTest, FullDiskIsCode101) {
  WriteFileBytes("JQT.SRC", SourceWithSeparators(10));
  // A file size limit of 16 bytes stands for a disk that is full after
  // four records; the program inherits it.
  struct rlimit oldLimit;
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  struct rlimit limit = {16, oldLimit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &limit);
  ProgramResult result = Compile();
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_EQ(result.output, kTitle + "Runtime error 101 at 0001:0022.\n");
  EXPECT_FALSE(PathExists("JQTDUPES.7"));
}

// The index a source should give, worked out character by character: a
// line ends at a CR, at CR LF or at an LF alone.
std::vector<int32_t> ExpectedRecords(const std::string& source) {
  std::string text = source.substr(0, source.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  do {
    line.clear();
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') {
      line += text[i++];
    }
    if (i < text.size()) {
      bool cr = text[i] == '\r';
      ++i;
      if (cr && i < text.size() && text[i] == '\n') ++i;
    }
    lines.push_back(line);
  } while (i < text.size());
  std::vector<int32_t> records = {0};
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    if (!lines[k].empty() && lines[k][0] == '*') {
      records.push_back(static_cast<int32_t>(k + 1));
    }
  }
  return records;
}

// Random pieces of a source: every kind of line end, separators with and
// without text, lone LFs right after separators, other bytes, and in about
// half of the sources a Ctrl-Z somewhere.
std::string RandomSourceBytes(std::mt19937& random, size_t length) {
  static const std::vector<std::string> kPieces = {
      "\r\n",    "\r",  "\n",  "*",    "*\n",
      "*\r\n\n", "*\r", "a",   "ab",   std::string("\0", 1),
      "\xFF",    " ",   "\n*", "\r\n*"};
  std::string bytes;
  while (bytes.size() < length) {
    if (random() % (length + 1) == 0) {
      bytes += '\x1A';
    } else {
      bytes += kPieces[random() % kPieces.size()];
    }
  }
  return bytes;
}

TEST_F(CompilerE2eTest, AnyBytesAreReadByTheRules) {
  std::mt19937 random(12345);
  std::vector<std::string> sources;
  for (int round = 0; round < 60; ++round) {
    // Mostly short sources; some beyond a read block of the program.
    size_t length =
        round % 10 == 9 ? 300000 + random() % 100000 : random() % 3000;
    sources.push_back(RandomSourceBytes(random, length));
  }
  // Line ends, separators and Ctrl-Zs at each position around the edge of
  // the program's read block.
  for (size_t before = kReadBufferSize - 8; before <= kReadBufferSize + 2;
       ++before) {
    std::string source(before - 40, 'a');
    source += RandomSourceBytes(random, 80);
    for (size_t k = 0; k < source.size() - 40; k += 97) source[k] = '\n';
    std::string tail = RandomSourceBytes(random, 200);
    sources.push_back(source.substr(0, before) + tail);
  }
  for (size_t round = 0; round < sources.size(); ++round) {
    WriteFileBytes("JQT.SRC", sources[round]);
    std::vector<int32_t> expected = ExpectedRecords(sources[round]);
    // Quietly the compiler skips from separator to separator; verbosely it
    // reads line by line. Both must give the same index.
    for (const char* verbose : {"", "V"}) {
      ProgramResult result = Compile({verbose});
      ASSERT_EQ(result.exitCode, 0) << round;
      EXPECT_EQ(DecodeAll(ReadFileBytes("JQT.TAG")), expected)
          << "round " << round << " " << verbose;
    }
  }
}

}  // namespace
}  // namespace jqt
