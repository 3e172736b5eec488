// jqt-find run as a user runs it, on libraries in temporary directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// A library source with the forms a tag takes, its lines ended by @a end:
// a tag of two lines, one whose first line is a separator line (two
// separator lines in a row), a text line beginning " *", and a last tag
// with no separator after it, whose last line is no part of it.
std::string Library(const std::string& end) {
  const char* kLines[] = {"Einstein said:",
                          "  God does not play dice.",
                          "*",
                          "Love is all.",
                          "* free text",
                          "**** five stars",
                          "Rated by all.",
                          "*",
                          " *bold* text",
                          "*",
                          "The last tag has no separator",
                          "line after it"};
  std::string source;
  for (const char* line : kLines) source += std::string(line) + end;
  return source;
}

const std::string kEinstein =
    "tag 0\nEinstein said:\n  God does not play dice.\n%\n";
const std::string kLove = "tag 1\nLove is all.\n%\n";
const std::string kStars = "tag 2\n**** five stars\nRated by all.\n%\n";
const std::string kRated = "tag 3\nRated by all.\n%\n";
const std::string kBold = "tag 4\n *bold* text\n%\n";
const std::string kLast = "tag 5\nThe last tag has no separator\n%\n";

ProgramResult Find(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
  ProgramRun run;
  run.program = JqtFindPath();
  run.arguments = arguments;
  run.fakeTime = "";
  run.environment = environment;
  return RunProgram(run);
}

TEST(JqtFindTest, PrintsTheMatchingTagsInTheLibrarysOrder) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    int exitCode;
  };
  const Case kCases[] = {
      {{"dice"}, kEinstein, 0},
      {{"Rated"}, kStars + kRated, 0},
      {{"stars"}, kStars, 0},
      {{"bold"}, kBold, 0},
      {{"separator$"}, kLast, 0},
      {{"o"}, kEinstein + kLove + kBold + kLast, 0},
      // "^" and "$" at each line of a tag; "." never across a line end,
      // a line end in the pattern across it.
      {{"^  God"}, kEinstein, 0},
      {{"said:$"}, kEinstein, 0},
      {{"said:.*God"}, "", 1},
      {{"said:\n  God"}, kEinstein, 0},
      {{"^(Love|Rated) [a-z]+ all\\.$"}, kLove + kStars + kRated, 0},
      // The file's last line belongs to no tag, and separator lines only
      // as a tag's first line.
      {{"line after"}, "", 1},
      {{"free text"}, "", 1},
      {{"LOVE"}, "", 1},
      {{"-i", "LOVE"}, kLove, 0},
      {{"-i", "l[o]ve"}, kLove, 0},
      {{"-c", "o"}, "4\n", 0},
      {{"-ic", "RATED"}, "2\n", 0},
      {{"-c", "nowhere"}, "0\n", 1},
  };
  for (std::string end : {"\r\n", "\n", "\r"}) {
    ScopedTempDir dir;
    WriteFileBytes("JQT.SRC", Library(end));
    for (const Case& c : kCases) {
      SCOPED_TRACE(::testing::PrintToString(end) + " " +
                   ::testing::PrintToString(c.arguments));
      ProgramResult result = Find(c.arguments);
      EXPECT_EQ(result.output, c.output);
      EXPECT_EQ(result.exitCode, c.exitCode);
      EXPECT_EQ(result.errors, "");
    }
    EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"JQT.SRC"});
  }
}

TEST(JqtFindTest, ACtrlZEndsTheLibrary) {
  ScopedTempDir dir;
  WriteFileBytes("JQT.SRC", "One\r\n*\r\nTwo\x1a\r\n*\r\nThree\r\n*\r\n");
  EXPECT_EQ(Find({"-c", "."}).output, "2\n");
  ProgramResult result = Find({"Three"});
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Find({"Two"}).output, "tag 1\nTwo\n%\n");
}

// A byte-order mark at the start of the source is no part of any tag, as
// for the compiler: a separator line right after it is one.
TEST(JqtFindTest, AByteOrderMarkIsNoPartOfAnyTag) {
  ScopedTempDir dir;
  const std::string source = "*\r\nOne\r\n*\r\nTwo\r\n*\r\n";
  const std::string found = "tag 0\n*\nOne\n%\ntag 1\nOne\n%\n";
  for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
    WriteFileBytes("JQT.SRC", mark + source);
    EXPECT_EQ(Find({"One"}).output, found) << mark.size();
    EXPECT_EQ(Find({"-c", "."}).output, "3\n") << mark.size();
  }
}

TEST(JqtFindTest, FindsTheLibraryAsTheOtherProgramsDo) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string output;
  };
  const Case kCases[] = {
      {{"ag"}, {}, "tag 0\nTag here\n%\n"},
      {{"-P", "lib", "ag"}, {}, "tag 0\nTag in lib\n%\n"},
      {{"-Plib/", "ag"}, {}, "tag 0\nTag in lib\n%\n"},
      {{"ag"}, {"JQT_LIBRARY=lib"}, "tag 0\nTag in lib\n%\n"},
      {{"ag"}, {"JQT_LIBRARY="}, "tag 0\nTag here\n%\n"},
      {{"-P", ".", "ag"}, {"JQT_LIBRARY=lib"}, "tag 0\nTag here\n%\n"},
      {{"-H", "ag"}, {}, "tag 0\nHeader tag\n%\n"},
      {{"-H", "-P", "lib", "ag"}, {}, "tag 0\nHeader tag in lib\n%\n"},
  };
  ScopedTempDir dir;
  WriteFileBytes("JQT.SRC", "Tag here\r\n*\r\n");
  WriteFileBytes("JQH.SRC", "Header tag\r\n*\r\n");
  ASSERT_EQ(mkdir("lib", 0755), 0);
  WriteFileBytes("lib/JQT.SRC", "Tag in lib\r\n*\r\n");
  WriteFileBytes("lib/JQH.SRC", "Header tag in lib\r\n*\r\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " +
                 ::testing::PrintToString(c.environment));
    ProgramResult result = Find(c.arguments, c.environment);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
  }
}

TEST(JqtFindTest, TroubleEndsWithTwoAndSaysWhy) {
  struct Case {
    std::vector<std::string> arguments;
    std::string errorsBegin;
  };
  const Case kCases[] = {
      {{"(ab"}, "jqt-find: (ab: "},
      {{"a{1"}, "jqt-find: a{1: "},
      {{}, "jqt-find: no pattern given\njqt-find: usage: "},
      {{"-x", "a"}, "jqt-find: unknown option -x\njqt-find: usage: "},
      {{"a", "b"}, "jqt-find: one pattern only"},
      {{"-P", "nowhere", "a"}, "jqt-find: nowhere"},
      {{"-H", "a"}, "jqt-find: ./JQH.SRC"},
  };
  ScopedTempDir dir;
  WriteFileBytes("JQT.SRC", "a\r\n*\r\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ProgramResult result = Find(c.arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.errors.starts_with(c.errorsBegin)) << result.errors;
  }
}

}  // namespace
}  // namespace jqt
