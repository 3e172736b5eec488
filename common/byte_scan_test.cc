#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace jqt {
namespace {

// Line ends counted one byte at a time, the plain way.
int64_t CountLineEndsSlowly(const std::string& text, char before) {
  int64_t ends = 0;
  for (char c : text) {
    if (c == '\r' || (c == '\n' && before != '\r')) ++ends;
    before = c;
  }
  return ends;
}

// Text of CRs, LFs, the given extra bytes and filler, in proportions that
// make CR LF pairs, lone LFs after CRs and runs of each common.
std::string RandomText(std::mt19937& random, size_t length,
                       const std::string& extras, int extraPercent) {
  std::string text(length, 'a');
  for (char& c : text) {
    int r = static_cast<int>(random() % 100);
    if (r < 20) {
      c = '\r';
    } else if (r < 40) {
      c = '\n';
    } else if (r < 40 + extraPercent && !extras.empty()) {
      c = extras[random() % extras.size()];
    }
  }
  return text;
}

TEST(CountLineEndsTest, CrCrLfAndLoneLfEachEndOneLine) {
  struct Case {
    std::string text;  // its first byte is the one before the range
    size_t ends;
  };
  const Case cases[] = {
      {"\r", 0},
      {"xa\r\nb", 1},
      {"xa\rb\nc", 2},
      {"\r\n", 0},  // belongs to the CR before the range
      {"x\n", 1},
      {"x\r\r\n\n", 3},
      {"\n\n\r", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountLineEnds(c.text.data() + 1, c.text.size() - 1), c.ends)
        << c.text.size();
  }
  // Long enough that one-byte counts pass 255, with a pair split across
  // every 32-byte round.
  std::string all(20001, '\r');
  EXPECT_EQ(CountLineEnds(all.data() + 1, 20000), 20000u);
  std::string pairs = "x";
  for (int i = 0; i < 5000; ++i) pairs += i % 3 == 0 ? "\n" : "\r\n";
  EXPECT_EQ(CountLineEnds(pairs.data() + 1, pairs.size() - 1), 5000u);
  std::mt19937 random(3);
  for (int round = 0; round < 500; ++round) {
    std::string text(1, round % 2 == 0 ? '\r' : 'a');
    text += RandomText(random, random() % 9000, "", 0);
    EXPECT_EQ(
        static_cast<int64_t>(CountLineEnds(text.data() + 1, text.size() - 1)),
        CountLineEndsSlowly(text.substr(1), text[0]))
        << "round " << round;
  }
}

TEST(FindLineEndTest, FindsTheFirstCrOrLfAtAnyOffset) {
  for (size_t length = 0; length < 70; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (char ending : {'\r', '\n'}) {
        std::string text(length + 1, 'x');
        text[length] = '\r';  // past the range: never found
        if (at < length) text[at] = ending;
        const char* begin = text.data();
        EXPECT_EQ(FindLineEnd(begin, begin + length) - begin,
                  static_cast<ptrdiff_t>(at))
            << length << " " << at;
      }
    }
  }
}

TEST(FindEitherCountingTest, EveryLevelCountsLineEndsAsThePlainWayDoes) {
  // Random text of CRs, LFs, wanted bytes and filler at every length and
  // alignment, with long stretches so that the counts pass 255 within a
  // search, and each search starting after every kind of byte.
  std::vector<ScanLevel> levels = {ScanLevel::kPortable};
  if (BestScanLevel() >= ScanLevel::kSse2) levels.push_back(ScanLevel::kSse2);
  if (BestScanLevel() >= ScanLevel::kAvx2) levels.push_back(ScanLevel::kAvx2);
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    size_t length = round < 2000 ? random() % 200 : random() % 20000;
    int wantedPercent = round % 3 == 0 ? 0 : 1 + static_cast<int>(random() % 5);
    char first = "\r\na"[round % 3];  // the byte before the text
    std::string text(1, first);
    text += RandomText(random, length, "**\x1A", wantedPercent);
    const char* begin = text.data() + 1;  // not on an alignment boundary
    const char* end = begin + length;
    for (ScanLevel level : levels) {
      int64_t count = 0;
      int64_t expectedCount = 0;
      for (const char* at = begin;; ++at) {
        const char* hit =
            FindEitherCountingAt(level)(at, end, '*', '\x1A', &count);
        const char* expectedHit = at;
        while (expectedHit < end && *expectedHit != '*' &&
               *expectedHit != '\x1A') {
          ++expectedHit;
        }
        expectedCount += CountLineEndsSlowly(std::string(at, expectedHit),
                                             at[-1]);
        ASSERT_EQ(hit, expectedHit)
            << "round " << round << " level " << static_cast<int>(level);
        ASSERT_EQ(count, expectedCount)
            << "round " << round << " level " << static_cast<int>(level);
        if (hit == end) break;
        at = hit;
      }
    }
  }
}

}  // namespace
}  // namespace jqt
