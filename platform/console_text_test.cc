#include "platform/console_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace jqt
