#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

TEST(FindEitherCountingTest, AgreesWithThePlainScan) {
  // Random text of CRs, targets and filler at every length and alignment,
  // with long stretches so that the counts pass 255 within a search.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    size_t length = round < 2000 ? random() % 80 : random() % 20000;
    int starPercent = round % 3 == 0 ? 0 : 1 + static_cast<int>(random() % 5);
    std::string text(length + 1, 'x');
    for (size_t i = 0; i < length; ++i) {
      int r = static_cast<int>(random() % 100);
      text[i + 1] = r < 30                   ? '\r'
                    : r < 30 + starPercent   ? '*'
                    : r < 31 + starPercent   ? '\x1A'
                                             : 'a';
    }
    const char* begin = text.data() + 1;  // not on an alignment boundary
    const char* end = begin + length;
    const char* fast = begin;
    const char* plain = begin;
    int64_t fastCount = 0;
    int64_t plainCount = 0;
    for (;;) {
      fast = FindEitherCounting(fast, end, '*', '\x1A', '\r', &fastCount);
      plain = FindEitherCountingPortable(plain, end, '*', '\x1A', '\r',
                                         &plainCount);
      ASSERT_EQ(fast - begin, plain - begin) << round;
      ASSERT_EQ(fastCount, plainCount) << round;
      if (fast == end) break;
      ++fast;
      ++plain;
    }
    EXPECT_EQ(plainCount, static_cast<int64_t>(CountByte(begin, length, '\r')));
  }
}

}  // namespace
}  // namespace jqt
