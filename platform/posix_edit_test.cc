/*
 * Provokes failures of the platform's file, program and random-number calls against real entries
 * in a temporary directory and compares each result's code, path and reason with a table. The
 * fixture opens "." once and hands that directory to the calls that work by leaf name. Entries are
 * made by relative names but expected under the temporary directory's resolved path, so the
 * current directory has to be that one while a test runs.
 */
#include "platform/posix_edit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/test_platform.h"

namespace jqt {
namespace {

class PosixEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* real = realpath(dir_.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    here_ = real;
    free(real);
    ASSERT_TRUE(platform_.OpenDirectory(".", &directory_).ok());
  }
  // Runs even when an assertion in SetUp ended it early, so the directory may never have been
  // opened.
  void TearDown() override {
    if (directory_ != kNoDirectory) {
      EXPECT_TRUE(platform_.CloseDirectory(directory_).ok());
    }
  }

  ScopedTempDir dir_;
  PosixEditPlatform platform_;
  std::string here_;  // the test directory's path, links resolved
  DirectoryId directory_ = kNoDirectory;
};

// A failed call tells its code, the path it failed on (a file reached
// through the open directory by the directory's own path) and the system's
// reason, whatever calls come after it: jqt-edit tells them as they are.
TEST_F(PosixEditTest, AFailureCarriesItsCodePathAndReason) {
  mkdir("sub", 0755);
  WriteFileBytes("file", "x");
  ASSERT_EQ(symlink("file", "link"), 0);
  WriteFileBytes("garbage", "not a program\n");
  // Without the execute bit the start would fail on permission and never reach the unknown format
  // the RunProgram case expects.
  chmod("garbage", 0755);
  struct Case {
    const char* call;
    std::function<IoResult()> run;
    DosCode code;
    std::string path;
    std::string reason;
  };
  // Each call below is expected to fail and hand out nothing, so nothing closes these.
  FileId file = kNoFile;
  DirectoryId directory = kNoDirectory;
  FileFacts facts;
  std::string text;
  int exitCode = 0;
  // A missing name gives two codes for the same reason: "none" is file not found as its directory
  // exists, "none/x" path not found as "none" does not. The 1000 characters exceed the 256 bytes
  // getentropy gives in one call, hence "Invalid argument".
  const Case kCases[] = {
      {"ResolvePath", [&] { return platform_.ResolvePath("none/x", &text); },
       kDosPathNotFound, "none/x", "No such file or directory"},
      {"OpenDirectory",
       [&] { return platform_.OpenDirectory("file", &directory); },
       kDosPathNotFound, "file", "Not a directory"},
      {"OpenFileIn a directory",
       [&] { return platform_.OpenFileIn(directory_, "sub", &file); },
       kDosAccessDenied, here_ + "/sub", "Not a regular file"},
      {"OpenFileIn a link",
       [&] { return platform_.OpenFileIn(directory_, "link", &file); },
       kDosPathNotFound, here_ + "/link", "Too many levels of symbolic links"},
      {"OpenFile", [&] { return platform_.OpenFile("none", &file); },
       kDosFileNotFound, "none", "No such file or directory"},
      {"CreateFileIn",
       [&] { return platform_.CreateFileIn(directory_, "file", &file); },
       kDosAccessDenied, here_ + "/file", "File exists"},
      {"LookIn", [&] { return platform_.LookIn(directory_, "none", &facts); },
       kDosFileNotFound, here_ + "/none", "No such file or directory"},
      {"RenameIn",
       [&] { return platform_.RenameIn(directory_, "none", "other"); },
       kDosFileNotFound, here_ + "/none", "No such file or directory"},
      {"RemoveIn", [&] { return platform_.RemoveIn(directory_, "sub"); },
       kDosAccessDenied, here_ + "/sub", "Is a directory"},
      {"RunProgram",
       [&] {
         return platform_.RunProgram({here_ + "/garbage"}, kNoFile, kNoFile,
                                     nullptr, &exitCode);
       },
       kDosHardwareFailure, here_ + "/garbage", "Exec format error"},
      {"DrawCharacters", [&] { return platform_.DrawCharacters(1000, &text); },
       kDosHardwareFailure, "getentropy", "Invalid argument"},
  };
  for (const Case& c : kCases) {
    // Names the failing row, since the loop goes on after a mismatch.
    SCOPED_TRACE(c.call);
    IoResult result = c.run();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.path, c.path);
    EXPECT_EQ(result.reason, c.reason);
  }
}

}  // namespace
}  // namespace jqt
