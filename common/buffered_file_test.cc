/*
 * Checks when buffered writes reach the file and how a failing file operation ends the run. The
 * fixture joins a runtime to a test platform, which records file operations and can be told to
 * fail one. One test compares the file's bytes after each step, the other the exit code and
 * console text for each failure.
 */
#include "common/buffered_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_platform.h"

namespace jqt {
namespace {

class BufferedFileTest : public ::testing::Test {
 protected:
  BufferedFileTest() { UseWholePlatform(runtime_, platform_); }

  // The file operations made since the last call.
  std::vector<std::string> TakeFileOps() {
    std::vector<std::string> ops = std::move(platform_.fileOps);
    // A moved-from vector has no promised contents, so it is emptied before the next operations
    // are recorded.
    platform_.fileOps.clear();
    return ops;
  }

  ScopedTempDir dir_;
  TestPlatform platform_;
  Runtime runtime_;
};

TEST_F(BufferedFileTest, WritesGoOutInLargePiecesAndInOrder) {
  BufferedFile out;
  OpenBufferedFile(out, runtime_, "OUT.DAT", NameKind::kTyped,
                   WriteStart::kEmptied, Site{});
  // Drops what opening recorded, so that the empty check below covers the writes alone.
  TakeFileOps();
  std::string expected;
  // Small writes collect until the buffer would overflow.
  std::string line(1000, 'a');
  // 65 lines fit, 65000 of 65536 bytes; a 66th would make 66000.
  for (size_t written = 0; written + line.size() <= kWriteBufferSize;
       written += line.size()) {
    WriteBytes(out, line);
    expected += line;
  }
  EXPECT_TRUE(TakeFileOps().empty());
  EXPECT_EQ(ReadFileBytes("OUT.DAT"), "");
  WriteBytes(out, line);  // no room left: the buffer goes out first
  EXPECT_EQ(ReadFileBytes("OUT.DAT"), expected);
  expected += line;
  // A piece larger than the buffer goes out directly, after what waits.
  std::string huge(kWriteBufferSize + 1, 'h');
  WriteBytes(out, huge);
  expected += huge;
  EXPECT_EQ(ReadFileBytes("OUT.DAT"), expected);
  WriteBytes(out, "tail");
  expected += "tail";
  SyncBufferedFile(out);
  EXPECT_EQ(ReadFileBytes("OUT.DAT"), expected);
  WriteBytes(out, "end");
  CloseBufferedFile(out);
  EXPECT_EQ(out.file, kNoFile);
  EXPECT_EQ(ReadFileBytes("OUT.DAT"), expected + "end");
}

TEST_F(BufferedFileTest, FailuresEndTheRunAtTheFilesSite) {
  struct Case {
    const char* name;
    int64_t failAt;  // counted from the create
    DosCode code;
    const char* console;
  };
  const Case cases[] = {
      {"create", 0, kDosAccessDenied, "Runtime error 005 at 0002:0010.\n"},
      {"write", 1, kDosWriteError, "Runtime error 101 at 0002:0012.\n"},
      {"close", 2, kDosWriteError, "Runtime error 101 at 0002:0015.\n"},
  };
  for (const Case& c : cases) {
    // Assigned in place, since runtime_ was set up with this object; it also clears the previous
    // case's console text.
    platform_ = TestPlatform();
    platform_.failAt = c.failAt;
    platform_.failCode = c.code;
    int code = RunToExit([&] {
      BufferedFile out;
      OpenBufferedFile(out, runtime_, "OUT.DAT", NameKind::kTyped,
                       WriteStart::kEmptied, Site{0x0002, 0x0010});
      // These few bytes stay buffered, so the write and close failures both arise in
      // CloseBufferedFile.
      WriteBytes(out, "some bytes");
      CloseBufferedFile(out);
    });
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(platform_.console, c.console) << c.name;
  }
}

}  // namespace
}  // namespace jqt
