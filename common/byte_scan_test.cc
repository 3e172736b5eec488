#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace jqt {
namespace {

TEST(CountByteTest, CountsInAndAcrossRounds) {
  std::string data(10000, 'a');
  for (size_t i = 0; i < data.size(); i += 3) data[i] = '\r';
  for (size_t size : {0, 1, 31, 32, 33, 8160, 8161, 10000}) {
    EXPECT_EQ(CountByte(data.data(), size, '\r'), (size + 2) / 3) << size;
  }
  std::string all(20000, '\r');  // more than a one-byte count holds
  EXPECT_EQ(CountByte(all.data(), all.size(), '\r'), 20000u);
}

TEST(FindEitherCountingTest, EveryLevelAgreesWithThePortableScan) {
  // Random text of CRs, wanted bytes and filler at every length and
  // alignment, with long stretches so that the counts pass 255 within a
  // search.
  std::vector<ScanLevel> levels = {ScanLevel::kPortable};
  if (BestScanLevel() >= ScanLevel::kSse2) levels.push_back(ScanLevel::kSse2);
  if (BestScanLevel() >= ScanLevel::kAvx2) levels.push_back(ScanLevel::kAvx2);
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    size_t length = round < 2000 ? random() % 200 : random() % 20000;
    int starPercent = round % 3 == 0 ? 0 : 1 + static_cast<int>(random() % 5);
    std::string text(length + 1, 'x');
    for (size_t i = 0; i < length; ++i) {
      int r = static_cast<int>(random() % 100);
      text[i + 1] = r < 30                 ? '\r'
                    : r < 30 + starPercent ? '*'
                    : r < 31 + starPercent ? '\x1A'
                                           : 'a';
    }
    const char* begin = text.data() + 1;  // not on an alignment boundary
    const char* end = begin + length;
    std::vector<std::pair<ptrdiff_t, int64_t>> expected;
    for (ScanLevel level : levels) {
      std::vector<std::pair<ptrdiff_t, int64_t>> found;
      int64_t count = 0;
      for (const char* at = begin;; ++at) {
        at = FindEitherCountingAt(level)(at, end, '*', '\x1A', '\r', &count);
        found.emplace_back(at - begin, count);
        if (at == end) break;
      }
      if (level == ScanLevel::kPortable) {
        expected = found;
        EXPECT_EQ(count, static_cast<int64_t>(CountByte(begin, length, '\r')));
      } else {
        ASSERT_EQ(found, expected)
            << "round " << round << " level " << static_cast<int>(level);
      }
    }
  }
}

}  // namespace
}  // namespace jqt
