/*
 * Checks which names have a dupe file's form and which of several dupe files is chosen. The form
 * test works on strings alone, while the others search real files in a temporary directory through
 * a TestPlatform. Those files are made under relative POSIX paths and looked for under DOS ones,
 * so "LIB\" must lead to "lib".
 */
#include "common/library_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_platform.h"

namespace jqt {
namespace {

TEST(LibraryFilesTest, DupeFileForm) {
  struct Case {
    const char* leaf;
    TagMode mode;
    bool form;
  };
  // Both length limits are covered: one and three digits pass, none and four fail.
  const Case cases[] = {
      {"JQTDUPES.0", TagMode::kTagline, true},
      {"JQTDUPES.999", TagMode::kTagline, true},
      {"jqtdupes.42", TagMode::kTagline, true},
      {"JQHDUPES.7", TagMode::kHeader, true},
      {"JQHDUPES.7", TagMode::kTagline, false},  // the other mode's
      {"JQTDUPES.", TagMode::kTagline, false},
      {"JQTDUPES", TagMode::kTagline, false},
      {"JQTDUPES.1000", TagMode::kTagline, false},
      {"JQTDUPES.BAK", TagMode::kTagline, false},
      {"JQTDUPES.12~", TagMode::kTagline, false},
      {"JQTDUPES.-1", TagMode::kTagline, false},
      {"XJQTDUPES.1", TagMode::kTagline, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasDupeFileForm(c.leaf, c.mode), c.form) << c.leaf;
  }
}

// Sets the modification time of @a path to @a seconds and @a nanoseconds.
void SetModified(const std::string& path, time_t seconds, long nanoseconds) {
  // The first entry is the access time, the second the modification time; only the latter matters
  // to the choice.
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  // A failed ASSERT here leaves only this helper, and the calling test runs on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Of several dupe files the one modified last is the library's; of those
// modified at one instant, the first the directory returns.
TEST(LibraryFilesTest, ChooseDupeFileTakesTheOneModifiedLast) {
  struct File {
    const char* name;
    time_t seconds;
    long nanoseconds;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    // A tie lists several names, because the order in which a real directory returns its entries
    // is not fixed.
    std::vector<std::string> newest;  // the ones modified last
  };
  const Case cases[] = {
      {"one", {{"JQTDUPES.2", 100, 0}}, {"JQTDUPES.2"}},
      {"the newest of three",
       {{"JQTDUPES.428", 100, 0},
        {"JQTDUPES.430", 300, 0},
        {"JQTDUPES.429", 200, 0}},
       {"JQTDUPES.430"}},
      {"apart by nanoseconds",
       {{"JQTDUPES.5", 100, 2}, {"JQTDUPES.6", 100, 1}},
       {"JQTDUPES.5"}},
      {"a tie",
       {{"JQTDUPES.5", 100, 0}, {"JQTDUPES.6", 100, 0}},
       {"JQTDUPES.5", "JQTDUPES.6"}},
      {"another name of the form the search matches",
       {{"JQTDUPES.BAK", 500, 0}, {"JQTDUPES.2", 100, 0}},
       {"JQTDUPES.BAK"}},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps the files of one out of the next one's search.
    ScopedTempDir dir;
    mkdir("lib", 0755);
    WriteFileBytes("lib/JQHDUPES.9", "");  // the other mode's, newer still
    SetModified("lib/JQHDUPES.9", 900, 0);
    for (const File& file : c.files) {
      WriteFileBytes(std::string("lib/") + file.name, "");
      SetModified(std::string("lib/") + file.name, file.seconds,
                  file.nanoseconds);
    }
    TestPlatform platform;
    DupeFileChoice choice;
    ASSERT_EQ(ChooseDupeFile(platform, "LIB\\", TagMode::kTagline, &choice),
              kDosOk)
        << c.name;
    // The count also shows that the header mode's file was not matched.
    EXPECT_EQ(choice.found.size(), c.files.size()) << c.name;
    // A tie goes to the one found first.
    std::string first;
    // Walks the entries in the order found and keeps the first that is among the newest: if the
    // directory returns JQTDUPES.6 before JQTDUPES.5 in the tie, JQTDUPES.6 is expected.
    for (const FoundEntry& entry : choice.found) {
      for (const std::string& newest : c.newest) {
        if (first.empty() && entry.name == newest) first = newest;
      }
    }
    EXPECT_EQ(choice.name, first) << c.name;
  }
}

// An existing directory without a match and a missing directory must give different codes; the
// only file here belongs to the other mode.
TEST(LibraryFilesTest, ChooseDupeFileWithoutOne) {
  ScopedTempDir dir;
  WriteFileBytes("JQHDUPES.3", "");
  TestPlatform platform;
  DupeFileChoice choice;
  EXPECT_EQ(ChooseDupeFile(platform, ".\\", TagMode::kTagline, &choice),
            kDosNoMoreFiles);
  EXPECT_EQ(choice.name, "");
  EXPECT_EQ(ChooseDupeFile(platform, ".\\nodir\\", TagMode::kTagline, &choice),
            kDosPathNotFound);
}

}  // namespace
}  // namespace jqt
