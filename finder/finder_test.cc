#include "finder/finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/text_file.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

class FindTagsTest : public ::testing::Test {
 protected:
  FindTagsTest() { UseWholePlatform(runtime_, platform_); }

  // What FindTags prints for @a pattern, and its exit code after it.
  std::string Find(const std::string& pattern, bool ignoreCase) {
    FindSettings settings;
    settings.pattern = pattern;
    settings.ignoreCase = ignoreCase;
    TextPattern compiled;
    std::string error;
    EXPECT_TRUE(compiled.Compile(pattern, ignoreCase, &error)) << error;
    platform_.console.clear();
    int code = FindTags(runtime_, settings, compiled);
    return platform_.console + "exit " + std::to_string(code);
  }

  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
};

// A library of many tags, a few of which hold "zq": lines of words, some
// long, separator lines alone and in runs, every kind of line end. With
// @a longTags a separator line comes about once in 40 lines, else about
// once in 3.
std::string RandomLibrary(std::mt19937& random, int lines, bool longTags) {
  const std::string kLines[] = {"a b",   "bb",   "*",    "* x",   "",
                                "Zq zQ", "b zq", "ab a", "zqzqzq"};
  const std::string kEnds[] = {"\r\n", "\n", "\r"};
  std::string source;
  for (int i = 0; i < lines; ++i) {
    int pick = static_cast<int>(random() % 100);
    // The lines holding "zq" are rare, the others common.
    if (pick < 2) {
      source += kLines[5 + random() % 4];
    } else if (pick < 4) {
      // Long: JQT shows its first 255 characters only.
      source.append(250 + random() % 20, 'a');
      source += "zq";
    } else if (longTags && pick < 96) {
      source += kLines[random() % 2];
    } else {
      source += kLines[random() % 5];
    }
    source += kEnds[random() % 3];
  }
  if (random() % 4 == 0) source.insert(random() % source.size(), 1, '\x1a');
  // A byte-order mark, which is no part of the first line.
  if (random() % 3 == 0) source.insert(0, kByteOrderMark);
  return source;
}

// The scan by the literal (mapped windows of any size, separators and
// finds across their edges, the switch to reading every tag where many
// hold it) prints what matching every tag prints; a group hides the
// literal, so "(zq)" is matched tag by tag.
TEST_F(FindTagsTest, TheScanByTheLiteralFindsWhatMatchingEveryTagFinds) {
  std::mt19937 random(5);
  const size_t kWindows[] = {SIZE_MAX, 4099, 20000, 0};
  const char* kPatterns[] = {"zq", "zqzq", "a zq", "b", "zq$", "^b zq"};
  for (int round = 0; round < 12; ++round) {
    WriteFileBytes("JQT.SRC",
                   RandomLibrary(random, 3000 + 500 * round, round % 3 == 0));
    platform_.windowLimit = kWindows[round % 4];
    for (const char* pattern : kPatterns) {
      for (bool ignoreCase : {false, true}) {
        SCOPED_TRACE(std::string(pattern) + (ignoreCase ? " -i" : "") +
                     " round " + std::to_string(round));
        std::string hidden = "(";
        hidden += pattern;
        hidden += ')';
        EXPECT_EQ(Find(pattern, ignoreCase), Find(hidden, ignoreCase));
      }
    }
  }
}

}  // namespace
}  // namespace jqt
