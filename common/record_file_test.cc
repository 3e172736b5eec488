/*
 * Checks the byte layout of a record by itself, then real files: written and read back, with a
 * partial record at the end, too short, and read-only. The cases that must fail run inside
 * RunToExit, which gives back the exit code to compare.
 */
#include "common/record_file.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/test_platform.h"

namespace jqt {
namespace {

TEST(RecordLayoutTest, LeastSignificantByteFirst) {
  struct Case {
    int32_t value;
    std::string bytes;
  };
  // Values with zero bytes pass a length, since a string built from a literal alone would stop at
  // the first zero.
  const Case cases[] = {
      {0, std::string("\0\0\0\0", 4)},
      {3, std::string("\x03\0\0\0", 4)},
      {999, std::string("\xE7\x03\0\0", 4)},
      {0x12345678, "\x78\x56\x34\x12"},
      {-1, "\xFF\xFF\xFF\xFF"},
      {INT32_MIN, std::string("\0\0\0\x80", 4)},
  };
  for (const Case& c : cases) {
    char bytes[kRecordSize];
    EncodeRecord(c.value, bytes);
    EXPECT_EQ(std::string(bytes, kRecordSize), c.bytes) << c.value;
    // Decodes the expected bytes, not those just encoded, so matching mistakes in both directions
    // cannot cancel out.
    EXPECT_EQ(DecodeRecord(c.bytes.data()), c.value);
  }
}

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFileTest() { UseWholePlatform(runtime_, platform_); }
  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
};

TEST_F(RecordFileTest, WrittenRecordsReadBack) {
  RecordFile out;
  CreateRecordFile(out, runtime_, "R.DAT", NameKind::kComposed, Site{});
  for (int32_t i = 0; i < 50000; ++i) WriteRecord(out, i * 7 - 3);
  // Writes are buffered, so the file must be closed before it is opened again and counted.
  CloseRecordFile(out);
  RecordFile in;
  OpenRecordFile(in, runtime_, "R.DAT", Site{});
  EXPECT_EQ(CountRecords(in), 50000);
  SeekRecord(in, 41234);
  int32_t value = 0;
  ReadRecords(in, &value, 1);
  EXPECT_EQ(value, 41234 * 7 - 3);
  CloseRecordFile(in);
}

TEST_F(RecordFileTest, PartialRecordDoesNotCount) {
  WriteFileBytes("R.DAT", Records({1, 2}) + "\x01\x02\x03");
  RecordFile in;
  OpenRecordFile(in, runtime_, "R.DAT", Site{});
  EXPECT_EQ(CountRecords(in), 2);
  CloseRecordFile(in);
}

TEST_F(RecordFileTest, ReadingPastTheEndIsCode100) {
  // The file has 9 bytes and three records need 12, so the reading runs out inside the third.
  WriteFileBytes("R.DAT", Records({5, 9}) + "\x01");
  int code = RunToExit([&] {
    RecordFile in;
    OpenRecordFile(in, runtime_, "R.DAT", Site{0x0003, 0x0020});
    int32_t values[3];
    ReadRecords(in, values, 3);
  });
  EXPECT_EQ(code, kDosReadError);
  // The offset shown is 0021, not the 0020 given: the read operation is added to the site.
  EXPECT_EQ(platform_.console, "Runtime error 100 at 0003:0021.\n");
}

TEST_F(RecordFileTest, ReadOnlyFileCannotBeOpened) {
  WriteFileBytes("R.DAT", Records({1}));
  SetReadOnly("R.DAT", true);
  int code = RunToExit([&] {
    RecordFile in;
    OpenRecordFile(in, runtime_, "R.DAT", Site{});
  });
  EXPECT_EQ(code, kDosAccessDenied);
}

}  // namespace
}  // namespace jqt
