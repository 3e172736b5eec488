/*
 * Checks TextPattern against the system's matcher in three ways. A fixed table pins the line, byte
 * and letter case rules, a short list of malformed patterns must be refused, and random patterns
 * are compared with what FindPatternLiteral says about them. The last check needs no expected
 * results: a plain substring search for the literal has to agree with the regular expression.
 */
#include "platform/text_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/pattern_literal.h"

namespace jqt {
namespace {

TEST(TextPatternTest, MatchesTagTexts) {
  struct Case {
    std::string pattern;
    bool ignoreCase;
    std::string text;
    bool matches;
  };
  // "need[^x]is" fails on "need\nis" although "\n" is not "x", because a negated list stops at a
  // line end; a "\n" written in the pattern still matches. The text with a NUL needs its length of
  // 3, or the string would end after "a".
  const Case kCases[] = {
      {"love", false, "All you need\nis love.", true},
      {"Love", false, "is love.", false},
      {"Love", true, "is LOVE.", true},
      // "^" and "$" at every line of the tag.
      {"^is", false, "All you need\nis love.", true},
      {"need$", false, "All you need\nis love.", true},
      {"^All.*love", false, "All you need\nis love.", false},
      {"need[^x]is", false, "need\nis", false},
      {"need\nis", false, "All you need\nis love.", true},
      {"a{2,3}b", false, "caab", true},
      {"(ab|cd)+e$", false, "xabcde", true},
      // Bytes, as in the C locale: "." is one byte, -i folds ASCII only.
      {"^caf.$", false, "caf\xC3\xA9", false},
      {"^caf..$", false, "caf\xC3\xA9", true},
      {"\xC3\xA9", true, "\xC3\x89", false},
      {"^.$", false, "\x82", true},
      {"b", false, std::string("a\0b", 3), true},
      {"^$", false, "", true},
  };
  for (const Case& c : kCases) {
    TextPattern pattern;
    std::string error;
    // Must end the test on failure: an uncompiled pattern matches nothing, so the rows expecting
    // false would pass for the wrong reason.
    ASSERT_TRUE(pattern.Compile(c.pattern, c.ignoreCase, &error)) << error;
    EXPECT_EQ(pattern.Matches(c.text), c.matches)
        << c.pattern << " on " << ::testing::PrintToString(c.text);
  }
}

TEST(TextPatternTest, RefusesABadPatternWithTheSystemsWords) {
  for (const char* bad : {"(ab", "[ab", "a{2", "a\\"}) {
    TextPattern pattern;
    std::string error;
    EXPECT_FALSE(pattern.Compile(bad, false, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    // A refused pattern leaves nothing compiled, and Matches then answers false instead of
    // reaching regexec.
    EXPECT_FALSE(pattern.Matches(bad));
  }
}

// Random patterns over a small alphabet: whatever matches holds the
// pattern's literal, and a pattern that is its literal matches exactly
// the texts that hold it.
TEST(TextPatternTest, EveryMatchHoldsThePatternsLiteral) {
  const std::string kPieces[] = {"a", "b",     "A",   "ab", ".", "*",    "+",
                                 "?", "{1,2}", "(",   ")",  "|", "[ab]", "[^a]",
                                 "^", "$",     "\\.", "\n", "ba"};
  // The fixed seed repeats the same patterns and texts in each run, so a failure can be
  // reproduced.
  std::mt19937 random(11);
  std::string folded;
  int compiled = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string source;
    int pieces = 1 + static_cast<int>(random() % 6);
    // The 19 is the number of entries in kPieces and has to change with it.
    for (int i = 0; i < pieces; ++i) source += kPieces[random() % 19];
    bool ignoreCase = random() % 2 == 0;
    TextPattern pattern;
    std::string error;
    // Random pieces often form no valid expression, such as a lone "(".
    if (!pattern.Compile(source, ignoreCase, &error)) continue;
    ++compiled;
    PatternLiteral literal = FindPatternLiteral(source);
    std::string wanted = literal.text;
    if (ignoreCase) FoldCaseInto(literal.text, &wanted);
    for (int t = 0; t < 20; ++t) {
      std::string text;
      // Lengths run from 0 to 7, so the empty text is tried too.
      int length = static_cast<int>(random() % 8);
      for (int i = 0; i < length; ++i) text += "abA.\nB"[random() % 6];
      std::string searched = text;
      if (ignoreCase) FoldCaseInto(text, &searched);
      bool holds = searched.find(wanted) != std::string::npos;
      bool matches = pattern.Matches(text);
      SCOPED_TRACE(::testing::PrintToString(source) + " on " +
                   ::testing::PrintToString(text));
      if (matches) {
        EXPECT_TRUE(holds) << "literal " << literal.text;
      }
      // Otherwise the literal is only necessary: "a.b" can hold a literal found in a text it does
      // not match.
      if (literal.wholePattern) {
        EXPECT_EQ(matches, holds);
      }
    }
  }
  // Guards against a run that skips nearly all patterns and so proves nothing.
  EXPECT_GT(compiled, 1000);
}

}  // namespace
}  // namespace jqt
