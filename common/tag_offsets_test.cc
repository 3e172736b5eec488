#include "common/tag_offsets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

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
      {100, 0, false},        {100, 19999999, false}, {100, 20000000, true},
      {100, 999999999, true}, {101, 0, true},         {99, 999999999, false},
      {90, 0, false},         {200, 0, true},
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
  TagOffsetWriterTest() { UseWholePlatform(runtime_, platform_); }

  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
};

// Writes the offset file for the library in the current directory, as the
// compiler does, with two records; whether it is now in place.
bool WriteOffsetFile(TestPlatform& platform, Runtime& runtime) {
  FileId source = kNoFile;
  EXPECT_EQ(platform.OpenForReading("JQT.SRC", &source), kDosOk);
  TagOffsetWriter writer;
  StartTagOffsets(writer, runtime, ".\\", TagMode::kTagline, source);
  AddTagOffset(writer, 0, 0);
  AddTagOffset(writer, 2, 3);
  CheckTagOffsetSource(writer, source);
  bool done = FinishTagOffsets(writer, ".\\JQT.TAG");
  (void)platform.CloseFile(source);
  return done;
}

// Whichever of the writer's operations fails, the offset file is the old
// one, none at all or the complete new one, never anything else; nothing
// else is left behind, and the run goes on. The old file is taken over to
// be written anew (it was made for the index as it was, which the
// compiler is writing anew), so from then on a failure leaves none.
TEST_F(TagOffsetWriterTest, AnyFailureLeavesTheOldFileNoneOrTheNew) {
  WriteFileBytes("JQT.SRC", "a\r\n*\r\nb\r\n");
  WriteFileBytes("JQT.TAG", std::string(8, '\0'));
  usleep(30000);  // settled: the writer makes the same calls every time
  WriteFileBytes("JQT.OFS", "old");
  size_t before = platform_.fileOps.size();
  ASSERT_TRUE(WriteOffsetFile(platform_, runtime_));
  size_t operations = platform_.fileOps.size() - before;
  std::string written = ReadFileBytes("JQT.OFS");
  ASSERT_EQ(written.size(), kOffsetHeaderSize + 2 * kOffsetRecordSize);
  // Each operation between the source's open and close fails in turn.
  int refused = 0;
  int leftOld = 0;
  for (size_t k = 1; k + 1 < operations; ++k) {
    WriteFileBytes("JQT.OFS", "old");
    platform_.failAt = static_cast<int64_t>(platform_.fileOps.size() + k);
    bool done = WriteOffsetFile(platform_, runtime_);
    std::string failed = platform_.fileOps[platform_.failAt];
    std::vector<std::string> files = ListDirectory(".");
    if (done) {
      EXPECT_EQ(ReadFileBytes("JQT.OFS"), written) << failed;
    } else if (files.size() == 3) {
      EXPECT_EQ(ReadFileBytes("JQT.OFS"), "old") << failed;
      ++leftOld;
    }
    if (done || files.size() == 3) {
      EXPECT_EQ(files,
                (std::vector<std::string>{"JQT.OFS", "JQT.SRC", "JQT.TAG"}))
          << failed;
    } else {
      EXPECT_EQ(files, (std::vector<std::string>{"JQT.SRC", "JQT.TAG"}))
          << failed;
    }
    refused += !done;
  }
  EXPECT_GT(refused, 5);
  // Only the stamp of the source, taken before the old file is touched.
  EXPECT_EQ(leftOld, 1);
}

// A source written just now gets its offset file all the same: the writer
// waits until a second change would show in the source's change time, and
// only then takes the stamp the file names, before a byte is read.
TEST_F(TagOffsetWriterTest, AJustWrittenSourceIsWaitedOut) {
  WriteFileBytes("JQT.TAG", std::string(8, '\0'));
  for (int round = 0; round < 3; ++round) {
    WriteFileBytes("JQT.SRC", "a\r\n*\r\nb\r\n");
    struct stat source;
    ASSERT_EQ(stat("JQT.SRC", &source), 0);
    ASSERT_TRUE(WriteOffsetFile(platform_, runtime_)) << round;
    std::string bytes = ReadFileBytes("JQT.OFS");
    OffsetHeader header;
    ASSERT_TRUE(DecodeOffsetHeader(bytes.data(), &header));
    EXPECT_EQ(header.source.changedSeconds, source.st_ctim.tv_sec);
    EXPECT_EQ(header.source.changedNanoseconds, source.st_ctim.tv_nsec);
    // The records were written no sooner than 20 ms after the change.
    struct stat written;
    ASSERT_EQ(stat("JQT.OFS", &written), 0);
    int64_t after =
        (written.st_mtim.tv_sec - source.st_ctim.tv_sec) * 1000000000 +
        (written.st_mtim.tv_nsec - source.st_ctim.tv_nsec);
    EXPECT_GE(after, 20000000) << round;
  }
}

// The old file is written over in place only when it is a file of its
// own: a link, or a file that has a second name, is replaced by a new file
// and what it leads to keeps its bytes; a read-only file stays, and no new
// one takes its place, as before.
TEST_F(TagOffsetWriterTest, OnlyAnOldFileOfItsOwnIsWrittenOver) {
  struct Case {
    const char* name;
    std::function<void()> makeOld;
    bool written;
    bool sameFile;  // the new file is the old one, written over
  };
  const Case cases[] = {
      {"plain file, longer than the new one",
       [] { WriteFileBytes("JQT.OFS", std::string(100000, 'x')); }, true, true},
      {"no old file", [] {}, true, false},
      {"symbolic link", [] { ASSERT_EQ(symlink("elsewhere", "JQT.OFS"), 0); },
       true, false},
      {"second name", [] { ASSERT_EQ(link("elsewhere", "JQT.OFS"), 0); }, true,
       false},
      {"read-only",
       [] {
         WriteFileBytes("JQT.OFS", "old");
         ASSERT_EQ(chmod("JQT.OFS", 0444), 0);
       },
       false, false},
  };
  WriteFileBytes("JQT.SRC", "a\r\n*\r\nb\r\n");
  WriteFileBytes("JQT.TAG", std::string(8, '\0'));
  usleep(30000);
  for (const Case& c : cases) {
    WriteFileBytes("elsewhere", "keep");
    WriteFileBytes("JQO12345.NEW", "left by a killed compile");
    c.makeOld();
    struct stat old = {};
    lstat("JQT.OFS", &old);
    std::string oldBytes =
        PathExists("JQT.OFS") ? ReadFileBytes("JQT.OFS") : "";
    EXPECT_EQ(WriteOffsetFile(platform_, runtime_), c.written) << c.name;
    EXPECT_EQ(ReadFileBytes("elsewhere"), "keep") << c.name;
    struct stat now = {};
    ASSERT_EQ(lstat("JQT.OFS", &now), 0) << c.name;
    EXPECT_TRUE(S_ISREG(now.st_mode)) << c.name;
    if (c.written) {
      EXPECT_EQ(now.st_size,
                static_cast<off_t>(kOffsetHeaderSize + 2 * kOffsetRecordSize))
          << c.name;
    } else {
      EXPECT_EQ(ReadFileBytes("JQT.OFS"), oldBytes) << c.name;
    }
    // A link goes before the new file is made, which may then get the
    // link's inode number: that the link went shows in the file type.
    if (!S_ISLNK(old.st_mode)) {
      EXPECT_EQ(now.st_ino == old.st_ino, c.sameFile || !c.written) << c.name;
    }
    EXPECT_EQ(ListDirectory(".").size(), 4u) << c.name;
    chmod("JQT.OFS", 0644);
    unlink("JQT.OFS");
    unlink("elsewhere");
  }
}

// The compiler hands its records over in batches, which are encoded by
// the fastest loop the processor runs: a file written that way, across
// several fills of the writer's buffer, holds exactly the records written
// one at a time. An offset too large for a record gives up the file.
TEST_F(TagOffsetWriterTest, BatchesWriteWhatSingleRecordsWrite) {
  WriteFileBytes("JQT.SRC", "a\r\n*\r\nb\r\n");
  WriteFileBytes("JQT.TAG", std::string(8, '\0'));
  usleep(30000);
  constexpr size_t kTags = 30001;
  std::vector<int64_t> lines(kTags);
  std::vector<int64_t> offsets(kTags);
  for (size_t i = 0; i < kTags; ++i) {
    // Some start lines past 2^32, which the records take modulo 2^32.
    lines[i] = static_cast<int64_t>(i * 7 + (i % 5)) +
               (i % 3 == 0 ? int64_t{1} << 32 : 0);
    offsets[i] = static_cast<int64_t>(i) * 300 + static_cast<int64_t>(i % 11);
  }
  offsets.back() = kOffsetLimit - 1;
  auto write = [&](bool batched, size_t count) {
    FileId source = kNoFile;
    EXPECT_EQ(platform_.OpenForReading("JQT.SRC", &source), kDosOk);
    TagOffsetWriter writer;
    StartTagOffsets(writer, runtime_, ".\\", TagMode::kTagline, source);
    if (batched) {
      // Batches of uneven sizes, as the scan's pieces give them.
      for (size_t at = 0, size = 1; at < count;
           at += size, size = size * 3 + 1) {
        size = std::min(size, count - at);
        AddTagOffsets(writer, lines.data() + at, offsets.data() + at, size);
      }
    } else {
      for (size_t i = 0; i < count; ++i) {
        AddTagOffset(writer, static_cast<int32_t>(lines[i]), offsets[i]);
      }
    }
    bool done = FinishTagOffsets(writer, ".\\JQT.TAG");
    (void)platform_.CloseFile(source);
    return done ? ReadFileBytes("JQT.OFS") : std::string("none");
  };
  std::string single = write(false, kTags);
  ASSERT_EQ(single.size(), kOffsetHeaderSize + kTags * kOffsetRecordSize);
  EXPECT_EQ(write(true, kTags), single);
  offsets.back() = kOffsetLimit;
  EXPECT_EQ(write(true, kTags), "none");
  EXPECT_EQ(write(false, kTags), "none");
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
  (void)platform_.CloseFile(source);
  EXPECT_EQ(ReadFileBytes("elsewhere"), "keep");
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"JQO00000.NEW", "JQT.OFS", "JQT.SRC",
                                      "JQT.TAG", "elsewhere"}));
}

}  // namespace
}  // namespace jqt
