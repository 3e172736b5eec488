#include "common/tag_offsets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_platform.h"

namespace jqt {
namespace {

FileStamp SomeStamp(int64_t seed) {
  FileStamp stamp;
  stamp.size = 1000 + seed;
  stamp.modifiedSeconds = 1800000000 + seed;
  stamp.modifiedNanoseconds = 123456789;
  stamp.changedSeconds = 1800000001 + seed;
  stamp.changedNanoseconds = 987654321;
  stamp.inode = 4242 + static_cast<uint64_t>(seed);
  stamp.device = 66306;
  return stamp;
}

TEST(TagOffsetsTest, HeaderRoundTripsAndAnyChangedByteSpoilsIt) {
  OffsetHeader header{616360, SomeStamp(1), SomeStamp(2)};
  char bytes[kOffsetHeaderSize];
  EncodeOffsetHeader(header, bytes);
  OffsetHeader decoded;
  ASSERT_TRUE(DecodeOffsetHeader(bytes, &decoded));
  EXPECT_EQ(decoded.tagCount, header.tagCount);
  EXPECT_EQ(decoded.source, header.source);
  EXPECT_EQ(decoded.index, header.index);
  for (size_t i = 0; i < kOffsetHeaderSize; ++i) {
    for (unsigned char flip : {0x01, 0x80}) {
      char garbled[kOffsetHeaderSize];
      std::copy(bytes, bytes + kOffsetHeaderSize, garbled);
      garbled[i] = static_cast<char>(garbled[i] ^ flip);
      EXPECT_FALSE(DecodeOffsetHeader(garbled, &decoded)) << "byte " << i;
    }
  }
}

TEST(TagOffsetsTest, RecordHoldsOnlyForItsTagStartLineAndOffset) {
  char bytes[kOffsetRecordSize];
  EncodeOffsetRecord(17, 93, 4711, bytes);
  int64_t offset = 0;
  ASSERT_TRUE(DecodeOffsetRecord(bytes, 17, 93, &offset));
  EXPECT_EQ(offset, 4711);
  // Another tag's record, or one whose start line changed, is refused: a
  // record copied to another place, or an index from another source.
  EXPECT_FALSE(DecodeOffsetRecord(bytes, 18, 93, &offset));
  EXPECT_FALSE(DecodeOffsetRecord(bytes, 17, 94, &offset));
  for (size_t i = 0; i < kOffsetRecordSize; ++i) {
    char garbled[kOffsetRecordSize];
    std::copy(bytes, bytes + kOffsetRecordSize, garbled);
    garbled[i] = static_cast<char>(garbled[i] ^ 0x04);
    EXPECT_FALSE(DecodeOffsetRecord(garbled, 17, 93, &offset)) << "byte " << i;
  }
}

TEST(TagOffsetsTest, ChangedWellBefore) {
  struct Case {
    int64_t seconds, nanoseconds;  // of the fresh file, the other at 100 s
    bool wellBefore;
  };
  const Case cases[] = {
      {100, 0, false},           {100, 19999999, false},
      {100, 20000000, true},     {100, 999999999, true},
      {101, 0, true},
      {99, 999999999, false},    {90, 0, false},
      {200, 0, true},
  };
  FileStamp stamp;
  stamp.changedSeconds = 100;
  for (const Case& c : cases) {
    FileStamp fresh;
    fresh.changedSeconds = c.seconds;
    fresh.changedNanoseconds = c.nanoseconds;
    EXPECT_EQ(ChangedWellBefore(stamp, fresh), c.wellBefore)
        << c.seconds << "." << c.nanoseconds;
  }
  // Across a second's edge.
  stamp.changedNanoseconds = 990000000;
  FileStamp fresh;
  fresh.changedSeconds = 101;
  fresh.changedNanoseconds = 5000000;
  EXPECT_FALSE(ChangedWellBefore(stamp, fresh));
  fresh.changedNanoseconds = 10000000;
  EXPECT_TRUE(ChangedWellBefore(stamp, fresh));
}

class TagOffsetWriterTest : public ::testing::Test {
 protected:
  TagOffsetWriterTest() { runtime_.platform = &platform_; }

  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
};

// Whichever of the writer's operations fails, the offset file is either the
// old one or the complete new one, nothing else is left behind, and the
// run goes on.
TEST_F(TagOffsetWriterTest, AnyFailureLeavesTheOldFileAndNoTemporary) {
  WriteFileBytes("JQT.SRC", "a\r\n*\r\nb\r\n");
  WriteFileBytes("JQT.TAG", std::string(8, '\0'));
  WriteFileBytes("JQT.OFS", "old");
  auto write = [this] {
    FileId source = kNoFile;
    EXPECT_EQ(platform_.OpenForReading("JQT.SRC", &source), kDosOk);
    TagOffsetWriter writer;
    StartTagOffsets(writer, runtime_, ".\\", TagMode::kTagline, source);
    AddTagOffset(writer, 0, 0);
    AddTagOffset(writer, 2, 3);
    CheckTagOffsetSource(writer, source);
    bool done = FinishTagOffsets(writer, ".\\JQT.TAG");
    platform_.CloseFile(source);
    return done;
  };
  // The source was written just now: no offset file for it.
  EXPECT_FALSE(write());
  EXPECT_EQ(ReadFileBytes("JQT.OFS"), "old");
  EXPECT_EQ(ListDirectory(".").size(), 3u);
  // Once it has settled, the file is written.
  struct stat st;
  usleep(30000);
  size_t before = platform_.fileOps.size();
  ASSERT_TRUE(write());
  size_t operations = platform_.fileOps.size() - before;
  std::string written = ReadFileBytes("JQT.OFS");
  ASSERT_EQ(written.size(), kOffsetHeaderSize + 2 * kOffsetRecordSize);
  ASSERT_EQ(stat("JQT.OFS", &st), 0);
  // Each operation between the source's open and close fails in turn. The
  // old file is erased just before the new one takes its name (it was made
  // for the index as it was, which the compiler has just written anew): a
  // failure of that last step leaves no offset file at all.
  int refused = 0;
  int leftNone = 0;
  for (size_t k = 1; k + 1 < operations; ++k) {
    WriteFileBytes("JQT.OFS", "old");
    platform_.failAt = static_cast<int64_t>(platform_.fileOps.size() + k);
    bool done = write();
    std::string failed = platform_.fileOps[platform_.failAt];
    std::vector<std::string> files = ListDirectory(".");
    if (!done && files.size() == 2) {
      EXPECT_EQ(failed, "ReplaceFile ./JQO?????.NEW .\\JQT.OFS");
      ++leftNone;
    } else {
      EXPECT_EQ(ReadFileBytes("JQT.OFS"), done ? written : "old") << failed;
      EXPECT_EQ(files, (std::vector<std::string>{"JQT.OFS", "JQT.SRC",
                                                 "JQT.TAG"}))
          << failed;
    }
    refused += !done;
  }
  EXPECT_GT(refused, 5);
  EXPECT_EQ(leftNone, 1);
}

// A temporary a killed compile left goes; a link under a name the
// temporary could be drawn under is no such leftover, and stays as it is.
TEST_F(TagOffsetWriterTest, LeftoverTemporariesGoAndLinksStay) {
  WriteFileBytes("JQT.SRC", "a\r\n*\r\nb\r\n");
  WriteFileBytes("JQT.TAG", std::string(8, '\0'));
  WriteFileBytes("elsewhere", "keep");
  WriteFileBytes("JQO12345.NEW", "left by a killed compile");
  ASSERT_EQ(symlink("elsewhere", "JQO00000.NEW"), 0);
  usleep(30000);
  FileId source = kNoFile;
  ASSERT_EQ(platform_.OpenForReading("JQT.SRC", &source), kDosOk);
  TagOffsetWriter writer;
  StartTagOffsets(writer, runtime_, ".\\", TagMode::kTagline, source);
  AddTagOffset(writer, 0, 0);
  EXPECT_TRUE(FinishTagOffsets(writer, ".\\JQT.TAG"));
  platform_.CloseFile(source);
  EXPECT_EQ(ReadFileBytes("elsewhere"), "keep");
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"JQO00000.NEW", "JQT.OFS", "JQT.SRC",
                                      "JQT.TAG", "elsewhere"}));
}

}  // namespace
}  // namespace jqt
