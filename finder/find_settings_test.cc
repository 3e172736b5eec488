/*
 * Checks two functions of jqt-find that need no platform or library file: the parsing of a command
 * line and the text a found tag is printed as. The parsing is driven by a table whose rows pair
 * the arguments and the library variable's value with the settings expected from them. One loop
 * parses each row and compares the result, the error text first.
 */
#include "finder/find_settings.h"

#include <gtest/gtest.h>

#include "finder/finder.h"

namespace jqt {
namespace {

TEST(ParseFindArgsTest, Table) {
  struct Case {
    std::vector<std::string> arguments;
    // Handed to the parser as a plain argument, so no row depends on the environment the test runs
    // in.
    std::string libraryVariable;
    std::string pattern;
    // The expected path includes the added separator. Only a backslash counts as one: "tags/" is
    // expected to become "tags/\".
    std::string libraryPath;
    bool ignoreCase;
    bool countOnly;
    TagMode mode;
    std::string error;
  };
  const TagMode kLine = TagMode::kTagline;
  const TagMode kHead = TagMode::kHeader;
  const Case kCases[] = {
      {{"love"}, "", "love", ".\\", false, false, kLine, ""},
      {{"-i", "-c", "-H", "x"}, "", "x", ".\\", true, true, kHead, ""},
      {{"-icH", "x"}, "", "x", ".\\", true, true, kHead, ""},
      {{"x", "-i"}, "", "x", ".\\", true, false, kLine, ""},
      // The library: -P, else JQT_LIBRARY, else the current directory.
      {{"-P", "tags", "x"}, "", "x", "tags\\", false, false, kLine, ""},
      {{"-Ptags/", "x"}, "", "x", "tags/\\", false, false, kLine, ""},
      {{"-iPtags", "x"}, "", "x", "tags\\", true, false, kLine, ""},
      {{"x"},
       "/usr/share/jqt",
       "x",
       "/usr/share/jqt\\",
       false,
       false,
       kLine,
       ""},
      {{"-P", "mine", "x"},
       "/usr/share/jqt",
       "x",
       "mine\\",
       false,
       false,
       kLine,
       ""},
      // "--" ends the options; "-" alone is a pattern.
      {{"--", "-i"}, "", "-i", ".\\", false, false, kLine, ""},
      {{"-"}, "", "-", ".\\", false, false, kLine, ""},
      {{}, "", "", ".\\", false, false, kLine, "no pattern given"},
      {{"a", "b"},
       "",
       "",
       ".\\",
       false,
       false,
       kLine,
       "one pattern only (quote it)"},
      {{"-x", "a"}, "", "", ".\\", false, false, kLine, "unknown option -x"},
      {{"a", "-P"},
       "",
       "",
       ".\\",
       false,
       false,
       kLine,
       "option -P needs a directory"},
  };
  for (const Case& c : kCases) {
    // All rows share the expectations below, so the trace is what tells which command line failed.
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " +
                 c.libraryVariable);
    FindSettings settings = ParseFindArgs(c.arguments, c.libraryVariable);
    EXPECT_EQ(settings.error, c.error);
    // A row that expects an error has only its error text compared; its other columns merely fill
    // the struct.
    if (!c.error.empty()) continue;
    EXPECT_EQ(settings.pattern, c.pattern);
    EXPECT_EQ(settings.libraryPath, c.libraryPath);
    EXPECT_EQ(settings.ignoreCase, c.ignoreCase);
    EXPECT_EQ(settings.countOnly, c.countOnly);
    EXPECT_EQ(settings.mode, c.mode);
  }
}

TEST(AppendFoundTagTest, NumberLinesAndAPercentLine) {
  std::string out;
  AppendFoundTag(0, "One", &out);
  AppendFoundTag(12, "Two\n  lines", &out);
  // The second call must add to the first one's output, and the line end inside the text must stay
  // as it is.
  EXPECT_EQ(out, "tag 0\nOne\n%\ntag 12\nTwo\n  lines\n%\n");
}

}  // namespace
}  // namespace jqt
