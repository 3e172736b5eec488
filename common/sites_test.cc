#include "common/sites.h"

#include <gtest/gtest.h>

namespace jqt {
namespace {

// No two failure reports may show the same place: two sites of one segment
// stand further apart than a file's operations reach.
TEST(SitesTest, NoTwoReportsMeet) {
  size_t count = sizeof sites::kAll / sizeof sites::kAll[0];
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      Site a = sites::kAll[i];
      Site b = sites::kAll[j];
      if (a.segment != b.segment) continue;
      int apart =
          a.offset > b.offset ? a.offset - b.offset : b.offset - a.offset;
      EXPECT_GT(apart, kLastFileOp)
          << std::hex << a.segment << ":" << a.offset << " and " << b.offset;
    }
  }
}

// The places users have seen in reports keep their values.
TEST(SitesTest, KnownPlacesStay) {
  EXPECT_EQ(FormatRuntimeError(2, sites::kMergeScratch),
            "Runtime error 002 at 0006:0010.");
  EXPECT_EQ(FormatRuntimeError(17, SiteOf(sites::kMakeBackup, FileOp::kRename)),
            "Runtime error 017 at 0006:0038.");
  EXPECT_EQ(FormatRuntimeError(5, SiteOf(sites::kCompilerIndex, FileOp::kOpen)),
            "Runtime error 005 at 0001:0020.");
  EXPECT_EQ(FormatRuntimeError(101, SiteOf(sites::kNewDupes, FileOp::kWrite)),
            "Runtime error 101 at 0003:0042.");
}

}  // namespace
}  // namespace jqt
