/*
 * Checks the fuzz helpers against hand-written tables, and the UTF-8 cut also against CutLength
 * from the programs' own code. The table tests use EXPECT, so a failing row is reported with its
 * input and the remaining rows still run. The exhaustive comparison uses ASSERT and stops at its
 * first difference.
 */
#include "fuzz/fuzz_support.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "common/dos_strings.h"

namespace jqt::fuzz {
namespace {

// The readings the fuzz targets hold the programs to must be right
// themselves.
TEST(ReferenceLinesTest, Table) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The Ctrl-Z row splits its literal because a hex escape takes in every hex digit that follows,
  // and b is one. The row with a NUL passes a length, since a plain literal would end at that
  // byte.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"\n\r\r\n", {"", "", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"a\x1A"
       "b\r\n",
       {"a"}},
      {"\x1A", {}},
      {std::string("a\0b", 3), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReferenceLines(c.bytes), c.lines)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(ReferenceCutTest, Table) {
  struct Case {
    std::string text;
    size_t capacity;
    std::string cut;
  };
  // Where decoding fails before the cut, the expected text ends exactly at the capacity.
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"ab\xC3\xA9", 3, "ab"},          // é split
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},  // é ends at the cut
      {"a\xF0\x9F\x98\x80z", 4, "a"},   // 😀 split
      {"\xE9t\xE9", 1, "\xE9"},         // Latin-1
      {"\xE9\xC3\xA9", 2, "\xE9\xC3"},  // not UTF-8 before the cut
      {"ab\xE0\x80\x80", 3, "ab\xE0"},  // overlong
      {"ab\xE6\x97", 3, "ab\xE6"},      // a character cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReferenceCut(c.text, c.capacity), c.cut)
        << testing::PrintToString(c.text) << " " << c.capacity;
  }
  EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBFx"), "x");
  EXPECT_EQ(WithoutByteOrderMark("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
}

// The programs' cut, found another way, agrees with the reading on every
// short text over bytes that make and break characters.
TEST(ReferenceCutTest, AgreesWithThePrograms) {
  // A plain letter, leads of two, three and four bytes (C3, E6 and E9, F0), and bytes that can
  // continue them.
  const char kBytes[] = {'a',    '\xC3', '\xA9', '\xE6', '\x97',
                         '\xF0', '\x9F', '\xE9', '\x80'};
  constexpr size_t kLength = 6;
  size_t combinations = 1;
  // Nine bytes in six places give 9^6 = 531441 texts, each tried at seven capacities.
  for (size_t i = 0; i < kLength; ++i) combinations *= std::size(kBytes);
  for (size_t n = 0; n < combinations; ++n) {
    std::string text;
    // Reads n as a base-9 number, lowest digit first, so each n gives a different text: n = 10
    // gives C3 C3 and then a four times.
    for (size_t rest = n; text.size() < kLength; rest /= std::size(kBytes)) {
      text += kBytes[rest % std::size(kBytes)];
    }
    for (size_t capacity = 0; capacity <= kLength; ++capacity) {
      ASSERT_EQ(CutLength(text, capacity), ReferenceCut(text, capacity).size())
          << testing::PrintToString(text) << " " << capacity;
    }
  }
}

TEST(ReferenceNumberTest, Table) {
  struct Case {
    const char* text;
    bool blanks;
    bool ok;
    bool negative;
    bool hex;
    uint64_t size;
  };
  const Case cases[] = {
      {"12", false, true, false, false, 12},
      {" 12", false, false, false, false, 0},
      {" 12", true, true, false, false, 12},
      {"-$fF", false, true, true, true, 255},
      {"+", false, false, false, false, 0},
      {"$", false, false, false, true, 0},
      {"$FFFFFFFF", false, true, false, true, 0xFFFFFFFFu},
      {"$100000000", false, false, false, true, 0},
      {"4294967296", false, false, false, false, 0},
      {"1 ", false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    bool negative = false, hex = false;
    uint64_t size = 0;
    EXPECT_EQ(ReferenceNumber(c.text, c.blanks, &negative, &hex, &size), c.ok)
        << c.text;
    // A refused text may leave the size partly built, so the outputs are compared for accepted
    // texts alone.
    if (c.ok) {
      EXPECT_EQ(negative, c.negative) << c.text;
      EXPECT_EQ(hex, c.hex) << c.text;
      EXPECT_EQ(size, c.size) << c.text;
    }
  }
}

TEST(SplitFieldsTest, AlwaysTheAskedNumber) {
  std::string input =
      "a\x1F\x1F"
      "b\x1F\x1F"
      "c\x1F\x1F"
      "d";
  auto data = reinterpret_cast<const uint8_t*>(input.data());
  EXPECT_EQ(SplitFields(data, input.size(), 2),
            (std::vector<std::string>{"a",
                                      "b\x1F\x1F"
                                      "c\x1F\x1F"
                                      "d"}));
  EXPECT_EQ(SplitFields(data, input.size(), 6),
            (std::vector<std::string>{"a", "b", "c", "d", "", ""}));
  // No bytes at all still make one field, an empty one.
  EXPECT_EQ(SplitFields(data, 0, 1), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace jqt::fuzz
