#include "platform/key_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace jqt {
namespace {

// Feeds @a bytes one at a time as the keyboard reader does, and returns
// the first key: its bytes end where it is whole, or where a byte does not
// continue it (then that byte begins the next key).
std::string FirstKey(std::string_view bytes) {
  std::string key(1, bytes[0]);
  for (size_t at = 1; at < bytes.size() && !IsWholeKey(key); ++at) {
    unsigned char next = static_cast<unsigned char>(bytes[at]);
    if (!ContinuesKey(key, next)) break;
    key += bytes[at];
  }
  return key;
}

TEST(KeySequenceTest, TakesEveryByteOfAKeyAndNoMore) {
  struct Case {
    const char* name;
    std::string bytes;  // what the terminal sent: the key, then the next
    std::string key;
    int code;
  };
  const Case kCases[] = {
      {"a letter", "xy", "x", 'x'},
      {"Enter", "\r\r", "\r", 13},
      {"a lone Esc", "\x1b", "\x1b", 27},
      {"Esc Esc is two keys", "\x1b\x1b", "\x1b", 27},
      {"cursor up", "\x1b[Ax", "\x1b[A", 0},
      {"F1", "\x1bOPx", "\x1bOP", 0},
      {"F1 with Shift", "\x1bO2Px", "\x1bO2P", 0},
      {"F5", "\x1b[15~x", "\x1b[15~", 0},
      {"Ctrl and cursor up", "\x1b[1;5Ax", "\x1b[1;5A", 0},
      {"a long sequence", "\x1b[27;5;9;1;2;3~x", "\x1b[27;5;9;1;2;3~", 0},
      {"F1 on the Linux console", "\x1b[[Ax", "\x1b[[A", 0},
      {"Alt-x", "\x1bxy", "\x1bx", 0},
      {"Alt and a UTF-8 letter", "\x1b\xc3\xa9x", "\x1b\xc3\xa9", 0},
      {"a UTF-8 letter", "\xc3\xa9x", "\xc3\xa9", 0xC3},
      {"a three-byte character", "\xe2\x82\xac!", "\xe2\x82\xac", 0xE2},
      {"a cut sequence ends at a control byte", "\x1b[1\r", "\x1b[1", 0},
      {"a cut UTF-8 letter ends at ASCII", "\xc3x", "\xc3", 0xC3},
      {"a code page 437 byte", "\x82x", "\x82", 0x82},
  };
  for (const Case& c : kCases) {
    std::string key = FirstKey(c.bytes);
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(KeyCodeOf(key), c.code) << c.name;
  }
}

TEST(KeySequenceTest, ALoneEscWaitsForWhatMayFollow) {
  EXPECT_FALSE(IsWholeKey("\x1b"));
  EXPECT_FALSE(IsWholeKey("\x1b["));
  EXPECT_FALSE(IsWholeKey("\x1bO"));
  EXPECT_FALSE(IsWholeKey("\x1b[1;"));
  EXPECT_TRUE(IsWholeKey("\x1b[A"));
}

}  // namespace
}  // namespace jqt
