/*
 * Runs FindPatternLiteral over a table of patterns, comparing both the run and the whole-pattern
 * flag, and FoldCaseInto over one string of letters and their neighbours.
 */
#include "common/pattern_literal.h"

#include <gtest/gtest.h>

namespace jqt {
namespace {

TEST(PatternLiteralTest, FindsTheLongestSureRun) {
  struct Case {
    std::string pattern;
    std::string literal;
    bool whole;
  };
  // A repeat that allows zero takes its character out of the run: "colou?r" leaves "colo" and "r".
  // A "+" keeps its character but ends the run, since "lo+ve" also matches "loove".
  const Case kCases[] = {
      {"Einstein", "Einstein", true},
      {"a\\.b\\*", "a.b*", true},
      {"lo+ve", "lo", false},
      {"love+", "love", false},
      {"colou?r", "colo", false},
      {"ab*c", "a", false},  // the first of the longest
      {"xab{0,2}cde", "cde", false},
      {"x{2}yz", "yz", false},
      {"^The end$", "The end", false},
      {"[Ll]ove", "ove", false},
      {"[]ab]xy", "xy", false},
      {"[^]ab]xy", "xy", false},
      {"[[:alpha:]]]x", "]x", false},
      {"(ab|cd)efg", "efg", false},
      {"(a(b)c)*dd", "dd", false},
      {"a|bcdef", "", false},
      {"\\w+ing", "ing", false},
      {"\\(x\\)", "(x)", true},
      {"(abc)\\1", "", false},
      {"...", "", false},
      {"a+?bb", "bb", false},
      {"abc+*", "ab", false},
      {"ab++c", "ab", false},
      {"two\nlines", "two\nlines", true},
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
  };
  for (const Case& c : kCases) {
    PatternLiteral literal = FindPatternLiteral(c.pattern);
    EXPECT_EQ(literal.text, c.literal) << c.pattern;
    EXPECT_EQ(literal.wholePattern, c.whole) << c.pattern;
  }
}

TEST(PatternLiteralTest, FoldsAsciiLettersOnly) {
  std::string folded;
  // The bytes just outside A-Z and a-z must stay, as must \xC9, whose Latin-1 lower case is \xE9.
  FoldCaseInto("AbZ@[`{\xC9\xE9", &folded);
  EXPECT_EQ(folded, "abz@[`{\xC9\xE9");
}

}  // namespace
}  // namespace jqt
