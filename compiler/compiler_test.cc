#include "compiler/compiler.h"

#include <gtest/gtest.h>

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
      {{"HV"}, kLine, false, 999, "HV"},      // not exactly H or V: a path
      {{"-V"}, kLine, false, 999, "-V"},
      {{"-1"}, kLine, false, 65535, ".\\"},
      {{"66535"}, kLine, false, 999, ".\\"},  // modulo 65,536
      {{"$3E7"}, kLine, false, 999, ".\\"},
      {{"+12"}, kLine, false, 12, ".\\"},
      {{"5", "7"}, kLine, false, 7, ".\\"},   // the later one wins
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

TEST(ChooseListLengthTest, Table) {
  struct Case {
    uint16_t option;
    int32_t separators;
    uint16_t length;
  };
  const Case cases[] = {
      {999, 0, 0},        // fewer than three: no list
      {999, 2, 0},
      {500, 1, 0},
      {999, 3, 0},
      {999, 10, 7},
      {999, 998, 995},
      {999, 999, 999},
      {999, 5000, 999},
      {500, 2000, 1997},  // any other number: S - 3
      {65535, 2000, 1997},
      {500, 65540, 65537 - 65536},  // modulo 65,536
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseListLength(c.option, c.separators), c.length)
        << c.option << " " << c.separators;
  }
}

class CompileIndexTest : public ::testing::Test {
 protected:
  CompileIndexTest() { runtime_.platform = &platform_; }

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
      {"two separators in a row", CrLfLines({"a", "*", "*", "b", "*"}),
       {0, 2, 3},
       3},
      {"separator first", CrLfLines({"*", "a", "*"}), {0, 1}, 2},
      {"empty line is no separator", CrLfLines({"*", "", "*"}), {0, 1}, 2},
      {"Ctrl-Z ends the source", "a\r\n*\r\nb\r\n\x1A*\r\nc\r\n*\r\n",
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
  EXPECT_EQ(platform_.console,
            "one\n\n\n" + longLine.substr(0, 255) + "\n\n");
}

}  // namespace
}  // namespace jqt
