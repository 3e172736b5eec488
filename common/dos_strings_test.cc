#include "common/dos_strings.h"

#include <gtest/gtest.h>

namespace jqt {
namespace {

// Both conversions read the same texts; they differ only in hexadecimal
// values beyond the signed 32-bit range, which ParseDosInteger takes as
// 32 bits and ParseSignedInteger refuses.
TEST(ParseIntegerTest, Table) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
    bool signedOk;
  };
  const Case cases[] = {
      {"0", true, 0, true},
      {"999", true, 999, true},
      {"007", true, 7, true},
      {"+5", true, 5, true},
      {"-1", true, -1, true},
      {"  42", true, 42, true},  // blanks in front are skipped
      {"$1F", true, 31, true},
      {"$ff", true, 255, true},
      {"-$10", true, -16, true},
      {"$7FFFFFFF", true, INT32_MAX, true},
      {"-$80000000", true, INT32_MIN, true},
      {"$FFFFFFFF", true, -1, false},
      {"$80000000", true, INT32_MIN, false},
      {"-$FFFFFFFF", true, 1, false},
      {"-$80000001", true, INT32_MAX, false},
      {"2147483647", true, 2147483647, true},
      {"-2147483648", true, INT32_MIN, true},
      {"2147483648", false, 0, false},
      {"-2147483649", false, 0, false},
      {"$100000000", false, 0, false},
      {"", false, 0, false},
      {"   ", false, 0, false},
      {"+", false, 0, false},
      {"$", false, 0, false},
      {"12 ", false, 0, false},  // every character must be used
      {"1a", false, 0, false},
      {"BAK", false, 0, false},
      {"1.5", false, 0, false},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(ParseDosInteger(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    value = 12345;
    EXPECT_EQ(ParseSignedInteger(c.text, &value), c.signedOk) << c.text;
    if (c.signedOk) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(JoinTextTest, CutsAtTheCapacity) {
  EXPECT_EQ(JoinText({"ab", "cd"}), "abcd");
  std::string long250(250, 'x');
  EXPECT_EQ(JoinText({long250, "123456789"}), long250 + "12345");
  EXPECT_EQ(JoinText({"abcdef"}, 3), "abc");
}

TEST(UpcaseStringTest, OnlyAsciiLettersChange) {
  std::string text = "c:\\tags\\jqt.src \xE4z";
  UpcaseString(text);
  EXPECT_EQ(text, "C:\\TAGS\\JQT.SRC \xE4Z");
}

TEST(AddTrailingBackslashTest, Table) {
  struct Case {
    std::string path;
    std::string result;
  };
  const Case cases[] = {
      {"C:\\TAGS", "C:\\TAGS\\"},
      {"C:\\TAGS\\", "C:\\TAGS\\"},
      {"", "\\"},
      {"C:", "C:\\"},
      {"TAGS/", "TAGS/\\"},
      {std::string(254, 'a'), std::string(254, 'a') + "\\"},
      // A path is a name, used whole: a long one gets its backslash too.
      {std::string(255, 'a'), std::string(255, 'a') + "\\"},
      {std::string(300, 'a'), std::string(300, 'a') + "\\"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    AddTrailingBackslash(path);
    EXPECT_EQ(path, c.result) << c.path;
  }
}

TEST(ReplaceFirstTest, Table) {
  struct Case {
    std::string find, replacement, line, result;
  };
  const Case cases[] = {
      {"#FN", "John", "Hi #FN and #FN", "Hi John and #FN"},
      {"#FN", "John", "no macro", "no macro"},
      {"#fn", "John", "Hi #FN", "Hi #FN"},  // letter case counts
      {"#S", "Topic", "#Subject", "Topicubject"},
      {"p=", "", "P=p=x", "P=x"},
      {"#D", std::string(20, 'd'), std::string(250, 'x') + "#D",
       std::string(250, 'x') + std::string(5, 'd')},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    ReplaceFirst(c.find, c.replacement, line);
    EXPECT_EQ(line, c.result) << c.line;
  }
  // A name keeps all of itself.
  std::string name = "F=" + std::string(300, 'n');
  ReplaceFirst("F=", "", name, kWholeName);
  EXPECT_EQ(name, std::string(300, 'n'));
}

}  // namespace
}  // namespace jqt
