#include "common/dos_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/console_text.h"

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
  // A character split by the cut goes whole, also across the pieces.
  std::string long254(254, 'x');
  EXPECT_EQ(JoinText({long254, "\xC3\xA9"}), long254);
  EXPECT_EQ(JoinText({long254 + "\xF0\x9F", "\x98\x80!"}), long254);
  EXPECT_EQ(JoinText({long254, "\xE9t\xE9"}), long254 + "\xE9");  // Latin-1
}

// A UTF-8 character of each length, and texts that put one across the
// cut: @a before bytes of "a" (a UTF-8 prefix), the character, a tail.
const std::string kUtf8Characters[] = {"\xC3\xA9", "\xE6\x97\xA5",
                                       "\xF0\x9F\x98\x80"};  // é 日 😀

std::string AroundCut(size_t before, const std::string& character) {
  return std::string(before, 'a') + character + "tail";
}

// Every place a character of 2, 3 and 4 bytes can take at a cut of 255 or
// 145 bytes: one that the cut would split goes whole, so the text ends
// before it; one that begins or ends at the cut stays.
TEST(CutLengthTest, UnicodeCharactersAtTheCutGoWhole) {
  for (size_t capacity : {kMaxStringLength, size_t{145}}) {
    for (const std::string& character : kUtf8Characters) {
      for (size_t inside = 0; inside <= character.size(); ++inside) {
        // The character's first @a inside bytes stand before the cut.
        std::string text = AroundCut(capacity - inside, character);
        bool split = inside > 0 && inside < character.size();
        size_t expected = split ? capacity - inside : capacity;
        EXPECT_EQ(CutLength(text, capacity), expected)
            << capacity << " " << character.size() << "-byte " << inside;
        std::string cut = text;
        CutText(cut, capacity);
        EXPECT_TRUE(IsValidUtf8(cut)) << capacity << " " << inside;
      }
    }
  }
}

// Where the text is not UTF-8 the cut stays at the capacity, and a text
// that fits is never cut.
TEST(CutLengthTest, OtherTextIsCutAtTheCapacity) {
  struct Case {
    const char* why;
    std::string text;
    size_t capacity;
    size_t expected;
  };
  const std::string latin1Word = "caf\xE9 na\xEFve ";  // Latin-1
  const Case cases[] = {
      {"a Latin-1 e acute at the cut", std::string(254, 'a') + "\xE9tail", 255,
       255},
      {"Latin-1 before a UTF-8 character at the cut",
       latin1Word + std::string(254 - latin1Word.size(), 'a') + "\xC3\xA9", 255,
       255},
      {"a code page 437 box line across the cut",
       std::string(254, '\xC4') + "\xB3\xB3", 255, 255},
      {"a lead byte without its continuation", AroundCut(254, "\xE6\x97"), 255,
       255},
      {"an overlong form", AroundCut(143, "\xE0\x80\x80"), 145, 145},
      {"a surrogate", AroundCut(144, "\xED\xA0\x80"), 145, 145},
      {"a text that fits", AroundCut(250, "\xC3\xA9"), 256, 256},
      {"nothing kept", "\xC3\xA9", 0, 0},
      {"a whole name", std::string(300, 'a'), kWholeName, 300},
  };
  for (const Case& c : cases) {
    size_t expected = std::min(c.expected, c.text.size());
    EXPECT_EQ(CutLength(c.text, c.capacity), expected) << c.why;
  }
}

// A UTF-8 text of many characters is cut at the last whole one, and only
// the bytes up to three past the cut are looked at.
TEST(CutLengthTest, LooksNoFurtherThanTheLastCharacter) {
  std::string text;
  while (text.size() < 300) text += "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
  EXPECT_EQ(CutLength(text, 255), 255u);  // 85 characters of 3 bytes
  EXPECT_EQ(CutLength(text, 145), 144u);
  EXPECT_EQ(CutLength(text.substr(0, 145 + kCutLookahead), 145), 144u);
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
      // A value's character split by the cut goes whole; one that ends at
      // the cut stays.
      {"#D", "dd\xE6\x97\xA5", std::string(250, 'x') + "#D!",
       std::string(250, 'x') + "dd\xE6\x97\xA5"},
      {"#D", "ddd\xE6\x97\xA5", std::string(250, 'x') + "#D",
       std::string(250, 'x') + "ddd"},
      {"#D", "dddd\xE6\x97\xA5", std::string(250, 'x') + "#D",
       std::string(250, 'x') + "dddd"},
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
