#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/posix_platform.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

using namespace std::string_literals;

PosixPlatform MakePlatform() {
  char name[] = "JQT";
  char* argv[] = {name, nullptr};
  return PosixPlatform(1, argv);
}

TEST(DescribeFailureTest, NamesTheFileAndTheReasonOfTheLatestFailure) {
  ScopedTempDir dir;
  PosixPlatform platform = MakePlatform();
  FileId file = kNoFile;
  ASSERT_EQ(platform.OpenForReading("missing.txt", &file), kDosFileNotFound);
  EXPECT_EQ(platform.DescribeFailure(kDosFileNotFound),
            "missing.txt: No such file or directory");
  // A code the latest failure did not give is told by its meaning alone.
  EXPECT_EQ(platform.DescribeFailure(kDosReadError),
            "read past the end of a file, or a read error");

  WriteFileBytes("locked.txt", "x");
  SetReadOnly("locked.txt", true);
  ASSERT_EQ(platform.OpenForUpdate("locked.txt", &file), kDosAccessDenied);
  EXPECT_EQ(platform.DescribeFailure(kDosAccessDenied),
            "locked.txt: Read-only file");
  ASSERT_EQ(platform.EraseFile("."), kDosAccessDenied);
  EXPECT_EQ(platform.DescribeFailure(kDosAccessDenied), ".: Is a directory");
}

TEST(FullNameTest, PutsTheCurrentDirectoryBeforeARelativeName) {
  ScopedTempDir dir;
  PosixPlatform platform = MakePlatform();
  EXPECT_EQ(platform.FullName(".\\"), dir.path() + "/.\\");
  EXPECT_EQ(platform.FullName("tags/"), dir.path() + "/tags/");
  EXPECT_EQ(platform.FullName("/srv/tags/"), "/srv/tags/");
  EXPECT_EQ(platform.FullName("\\TAGS\\"), "\\TAGS\\");
  EXPECT_EQ(platform.FullName("C:\\TAGS\\"), "C:\\TAGS\\");
}

// What SendToOutput writes, standard output sent to a file meanwhile.
std::string Sent(PosixPlatform& platform, const std::string& name,
                 bool lfLineEnds) {
  int saved = dup(STDOUT_FILENO);
  int out = open("sent", O_RDWR | O_CREAT | O_TRUNC, 0600);
  dup2(out, STDOUT_FILENO);
  int code = platform.SendToOutput(name, lfLineEnds);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(out);
  EXPECT_EQ(code, kDosOk);
  return ReadFileBytes("sent");
}

TEST(SendToOutputTest, SendsTheFileWholeOrWithLfLineEnds) {
  ScopedTempDir dir;
  PosixPlatform platform = MakePlatform();
  // A CR LF across the boundary of the 64 KiB copy blocks, a lone CR, a
  // NUL, and a CR at the very end.
  std::string text = std::string(65535, 'a') + "\r\nb\rc\0d\r\n\r"s;
  WriteFileBytes("tag", text);
  EXPECT_EQ(Sent(platform, "tag", false), text);
  EXPECT_EQ(Sent(platform, "tag", true),
            std::string(65535, 'a') + "\nb\rc\0d\n\r"s);
  EXPECT_EQ(platform.SendToOutput("gone", false), kDosFileNotFound);
}

}  // namespace
}  // namespace jqt
