#include "platform/console_text.h"

#include <gtest/gtest.h>

#include <string>

namespace jqt {
namespace {

TEST(ConsoleTextTest, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("plain ASCII \a\r"));
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xFE"));              // the refused-draw mark
  EXPECT_FALSE(IsValidUtf8("caf\x82"));           // code page 437 e-acute
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xE2\x96"));          // cut short
}

TEST(ConsoleTextTest, Cp437GlyphsOnAUtf8Terminal) {
  EXPECT_EQ(TextForUtf8Terminal("\xFE"), "\xE2\x96\xA0");    // ■
  EXPECT_EQ(TextForUtf8Terminal("caf\x82"), "caf\xC3\xA9");  // é
  EXPECT_EQ(TextForUtf8Terminal("\xC9\xCD\xBB"),
            "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");               // ╔═╗
  EXPECT_EQ(TextForUtf8Terminal("\x80\xFF"), "\xC3\x87\xC2\xA0");  // Ç, nbsp
  EXPECT_EQ(TextForUtf8Terminal("\a\r\xFE"),
            "\a\r\xE2\x96\xA0");  // controls stay
  // Text that is UTF-8 already is left alone.
  EXPECT_EQ(TextForUtf8Terminal("caf\xC3\xA9"), "caf\xC3\xA9");
}

// Text that is not UTF-8 in each legacy character set, and UTF-8 text,
// which every one leaves alone.
TEST(ConsoleTextTest, LegacyCharsetsOnAUtf8Terminal) {
  struct Case {
    std::string text;
    LegacyCharset charset;
    std::string shown;
  };
  const Case cases[] = {
      {"caf\xE9 \xFE", LegacyCharset::kLatin1, "caf\xC3\xA9 \xC3\xBE"},  // é þ
      {"\xA0\xFF", LegacyCharset::kLatin1, "\xC2\xA0\xC3\xBF"},
      // C1 controls would be acted on by the terminal: they show as U+FFFD.
      {"\x9B"
       "2J",
       LegacyCharset::kLatin1,
       "\xEF\xBF\xBD"
       "2J"},
      {"\x80 \x93q\x94 \x85", LegacyCharset::kCp1252,
       "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\xA6"},  // € “q” …
      {"\x81\x8D\x8F\x90\x9D", LegacyCharset::kCp1252,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xE9", LegacyCharset::kCp1252, "caf\xC3\xA9"},
      {"caf\x82", LegacyCharset::kCp437, "caf\xC3\xA9"},
      {"\a\r\xE9", LegacyCharset::kLatin1, "\a\r\xC3\xA9"},  // controls stay
      {"caf\xC3\xA9", LegacyCharset::kLatin1, "caf\xC3\xA9"},
      {"caf\xC3\xA9", LegacyCharset::kCp1252, "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextForUtf8Terminal(c.text, c.charset), c.shown)
        << testing::PrintToString(c.text);
  }
}

TEST(ConsoleTextTest, CharsetNames) {
  struct Case {
    const char* name;
    bool known;
    LegacyCharset charset;
  };
  const Case cases[] = {
      {"cp437", true, LegacyCharset::kCp437},
      {"IBM437", true, LegacyCharset::kCp437},
      {"latin1", true, LegacyCharset::kLatin1},
      {"ISO-8859-1", true, LegacyCharset::kLatin1},
      {"cp1252", true, LegacyCharset::kCp1252},
      {"Windows-1252", true, LegacyCharset::kCp1252},
      {"utf-8", false, LegacyCharset::kCp437},
      {"latin", false, LegacyCharset::kCp437},
      {"cp437 ", false, LegacyCharset::kCp437},
      {"", false, LegacyCharset::kCp437},
  };
  for (const Case& c : cases) {
    LegacyCharset charset = LegacyCharset::kCp437;
    EXPECT_EQ(ParseLegacyCharset(c.name, &charset), c.known) << c.name;
    EXPECT_EQ(charset, c.charset) << c.name;
  }
}

}  // namespace
}  // namespace jqt
