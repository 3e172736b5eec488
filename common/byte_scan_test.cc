#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The count at @a level over @a text but its first byte, which stands
// before the range: where the Ctrl-Z is (or the range's size), and the
// line ends before it.
std::pair<size_t, int64_t> CountAt(ScanLevel level, const std::string& text) {
  const char* begin = text.data() + 1;
  const char* end = text.data() + text.size();
  int64_t ends = -1;
  const char* ctrlZ = CountLineEndsToCtrlZAt(level, begin, end, &ends);
  return {static_cast<size_t>(ctrlZ - begin), ends};
}

TEST(CountLineEndsToCtrlZTest, CrCrLfAndLoneLfEachEndOneLine) {
  struct Case {
    std::string text;  // its first byte is the one before the range
    size_t ctrlZ;      // where in the range the Ctrl-Z is, or its size
    int64_t ends;
  };
  std::string crs(20001, '\r');  // one-byte totals would overflow
  std::string pairs = "x";
  for (int i = 0; i < 5000; ++i) pairs += i % 3 == 0 ? "\n" : "\r\n";
  const Case cases[] = {
      {"\r", 0, 0},
      {"xa\r\nb", 4, 1},
      {"xa\rb\nc", 5, 2},
      {"\r\n", 1, 0},  // belongs to the CR before the range
      {"x\n", 1, 1},
      {"x\r\r\n\n", 4, 3},
      {"\n\n\r", 2, 2},
      {"x\x1A\r\n", 0, 0},
      {"\r\n\x1A", 1, 0},
      {"xa\r\x1A\n", 2, 1},
      {"x\r\n\x1A\r\x1A", 2, 1},
      {crs, 20000, 20000},
      {pairs, pairs.size() - 1, 5000},
      {crs + "\x1A" + pairs, 20000, 20000},
      {std::string(71, '\r') + "\x1A", 70, 70},
      {"x" + std::string(63, 'a') + "\r\n", 65, 1},  // split by a stretch
  };
  for (ScanLevel level : RunnableScanLevels()) {
    for (const Case& c : cases) {
      EXPECT_EQ(CountAt(level, c.text), std::make_pair(c.ctrlZ, c.ends))
          << "level " << static_cast<int>(level) << ", " << c.text.size()
          << " bytes";
    }
  }
}

// Random texts thick with CRs, LFs and CR LFs, with Ctrl-Zs now and then
// or none, counted from every start to every end, so that each kind of
// byte, a CR LF split in two and the Ctrl-Z fall on every place of a
// range's edges and of a 64-byte stretch: every level gives what reading
// byte by byte gives.
TEST(CountLineEndsToCtrlZTest, EveryLevelAgreesWithThePlainWayOnEveryRange) {
  std::mt19937 random(7);
  for (int round = 0; round < 24; ++round) {
    bool longText = round >= 20;
    size_t length = longText ? 20000 + random() % 2000 : 1 + random() % 300;
    int ctrlZPercent = round % 3 == 0 ? 0 : 1 + static_cast<int>(random() % 2);
    if (longText) ctrlZPercent = round % 2;
    std::string text = RandomText(random, length, "\x1A", ctrlZPercent);
    if (longText && ctrlZPercent != 0) {
      std::fill(text.begin(), text.begin() + static_cast<ptrdiff_t>(length / 2),
                'a');  // some Ctrl-Z lies far off
      for (size_t i = 0; i < length / 2; i += 3) text[i] = "\r\n"[i % 2];
    }
    // The plain reading: line ends before each byte (each range's first
    // byte sees the byte before it in the text), and the next Ctrl-Z.
    std::vector<int64_t> endsBefore(length + 1, 0);
    for (size_t i = 1; i <= length; ++i) {
      endsBefore[i] =
          endsBefore[i - 1] + CountLineEndsSlowly(text.substr(i - 1, 1),
                                                  i >= 2 ? text[i - 2] : '\n');
    }
    std::vector<size_t> nextCtrlZ(length + 1, length);
    for (size_t i = length; i-- > 0;) {
      nextCtrlZ[i] = text[i] == '\x1A' ? i : nextCtrlZ[i + 1];
    }
    std::vector<size_t> starts, stops;
    for (size_t i = 1; i <= length; ++i) {
      if (!longText || i < 140 || random() % 500 == 0) starts.push_back(i);
    }
    for (ScanLevel level : RunnableScanLevels()) {
      for (size_t start : starts) {
        for (size_t stop = start; stop <= length; ++stop) {
          if (longText && stop - start > 140 && stop != length &&
              random() % 2000 != 0) {
            continue;
          }
          size_t ctrlZ = std::min(nextCtrlZ[start], stop);
          int64_t ends = -1;
          const char* found = CountLineEndsToCtrlZAt(level, text.data() + start,
                                                     text.data() + stop, &ends);
          ASSERT_EQ(found - text.data(), static_cast<ptrdiff_t>(ctrlZ))
              << "round " << round << " level " << static_cast<int>(level)
              << " range " << start << ".." << stop;
          ASSERT_EQ(ends, endsBefore[ctrlZ] - endsBefore[start])
              << "round " << round << " level " << static_cast<int>(level)
              << " range " << start << ".." << stop;
        }
      }
    }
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

}  // namespace
}  // namespace jqt
