/*
 * Checks the compile's report lines as exact text in exact order, and the path hint only by
 * whether it is there. Both tests run a table of cases through one loop and name the failing case.
 * The report lines come from plain arguments alone, while each hint case gets a new platform and
 * runtime, so no hint carries over.
 */
#include "compiler/compile_report.h"

#include <gtest/gtest.h>

#include "tests/test_platform.h"

namespace jqt {
namespace {

TEST(DescribeCompileTest, SummaryAndTheWarningsASourceCalls) {
  const CompileNames tags = {"tags/JQT.SRC", "tags/JQTDUPES.2"};
  const CompileNames unlisted = {"tags/JQT.SRC", "tags/JQTDUPES.0"};
  // Expected where tags outnumber separators: 6 against 5, and 1 against 0 for the empty source,
  // whose record 0 still counts.
  const std::string kEnds =
      "warning: tags/JQT.SRC does not end with a separator line (one "
      "beginning with *): the lines after the last one make a tag of their "
      "own, whose last line is not shown unless it is its only line (an "
      "empty line there makes a tag \"JQT \" alone)";
  struct Case {
    const char* name;
    int64_t tagCount;
    int32_t separatorCount;
    uint16_t listLength;
    std::vector<std::string> lines;
  };
  // One tag with one separator gives no ending warning, since 1 > 1 is false, and its count takes
  // the singular noun.
  const Case kCases[] = {
      {"a sound source",
       5,
       5,
       2,
       {"compiled 5 tags from tags/JQT.SRC, list length 2 in "
        "tags/JQTDUPES.2"}},
      {"text after the last separator",
       6,
       5,
       2,
       {"compiled 6 tags from tags/JQT.SRC, list length 2 in "
        "tags/JQTDUPES.2",
        kEnds}},
      {"two separators",
       2,
       2,
       0,
       {"compiled 2 tags from tags/JQT.SRC, list length 0 in "
        "tags/JQTDUPES.0",
        "warning: tags/JQT.SRC has 2 separator lines, fewer than three: "
        "the dupe list is empty and a tag can come up twice in a row"}},
      {"an empty source",
       1,
       0,
       0,
       {"compiled 1 tag from tags/JQT.SRC, list length 0 in "
        "tags/JQTDUPES.0",
        kEnds,
        "warning: tags/JQT.SRC has 0 separator lines, fewer than three: "
        "the dupe list is empty and a tag can come up twice in a row"}},
      {"one separator",
       1,
       1,
       0,
       {"compiled 1 tag from tags/JQT.SRC, list length 0 in "
        "tags/JQTDUPES.0",
        "warning: tags/JQT.SRC has 1 separator line, fewer than three: "
        "the dupe list is empty and a tag can come up twice in a row"}},
  };
  for (const Case& c : kCases) {
    // The dupe file's extension repeats the list length, so length 0 needs the names ending in .0.
    EXPECT_EQ(DescribeCompile(c.listLength == 0 ? unlisted : tags, c.tagCount,
                              c.separatorCount, c.listLength),
              c.lines)
        << c.name;
  }
}

TEST(SetPathHintTest, OnlyForAPathWithoutItsSeparator) {
  struct Case {
    std::string path;
    bool hint;
  };
  // A final slash, backslash or colon already ends the directory part, and an empty path returns
  // early, so only TAGS gets a hint.
  const Case kCases[] = {{"TAGS", true}, {"TAGS/", false}, {"TAGS\\", false},
                         {"C:", false},  {".\\", false},   {"", false}};
  for (const Case& c : kCases) {
    TestPlatform platform;
    Runtime runtime;
    UseWholePlatform(runtime, platform);
    CompileSettings settings;
    settings.libraryPath = c.path;
    SetPathHint(runtime, settings);
    EXPECT_EQ(!runtime.notFoundHint.empty(), c.hint) << c.path;
  }
}

}  // namespace
}  // namespace jqt
