#include <gtest/gtest.h>

#include <string>

#include "platform/posix_platform.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

char* kNoArgv[] = {nullptr};

// A window gives the file's bytes from the offset asked for, however the
// parts of it already read are given back: a part touched again after its
// pages went reads the file anew. Parts not wholly in the window, or given
// back twice, change nothing.
TEST(PosixMapTest, WindowReadsTheFileWhateverPartsAreGivenBack) {
  ScopedTempDir dir;
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i) {
    bytes += "line " + std::to_string(i) + "\r\n";
  }
  WriteFileBytes("mapped", bytes);
  PosixPlatform platform(0, kNoArgv);
  FileId file = kNoFile;
  ASSERT_EQ(platform.OpenForReading("mapped", &file), kDosOk);
  for (int64_t offset : {int64_t{0}, int64_t{5000}, int64_t{70001}}) {
    const char* data = nullptr;
    size_t mapped = 0;
    ASSERT_EQ(platform.MapWindow(file, offset, 200000, &data, &mapped), kDosOk);
    ASSERT_EQ(mapped, 200000u);
    struct Part {
      size_t at, size;
    };
    for (Part part : {Part{0, 1}, Part{0, 12345}, Part{12345, 100000},
                      Part{0, 200000}, Part{199999, 1}, Part{0, 200000}}) {
      platform.ReleaseWindowPart(data + part.at, part.size);
    }
    platform.ReleaseWindowPart(data + 100, 200000);  // past its end
    platform.ReleaseWindowPart(data - 4096, 8192);   // before its start
    EXPECT_EQ(std::string(data, mapped),
              bytes.substr(static_cast<size_t>(offset), mapped))
        << offset;
    EXPECT_EQ(platform.UnmapWindow(data, mapped), kDosOk);
  }
  (void)platform.CloseFile(file);
}

}  // namespace
}  // namespace jqt
