#include "inserter/dupe_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "compiler/compiler.h"
#include "inserter/run_settings.h"
#include "inserter/source_check.h"
#include "platform/dos_names.h"
#include "tests/inserter_fixture.h"

namespace jqt {
namespace {

const std::string kMark(1, kRefusedMark);

class DupeListTest : public InserterFixture {
 protected:
  // An index of @a tags tags, each one line long.
  void MakeIndex(int32_t tags) {
    std::vector<int32_t> records;
    for (int32_t k = 0; k < tags; ++k) records.push_back(2 * k);
    WriteFileBytes("JQT.TAG", Records(records));
  }
};

TEST_F(DupeListTest, CountTags) {
  MakeIndex(5);
  EXPECT_EQ(CountTags(run_), 5);
  EndMoment();  // written anew while the run waits
  WriteFileBytes("JQT.TAG", Records({0, 3}) + "\x01\x02");
  EXPECT_EQ(CountTags(run_), 2);
}

// The picks read the index the tags were counted in, even once another
// file has taken its name: count and start lines come from one file.
TEST_F(DupeListTest, PickReadsTheIndexTheTagsWereCountedIn) {
  MakeIndex(10);
  ASSERT_EQ(CountTags(run_), 10);
  WriteFileBytes("other.tag", Records(std::vector<int32_t>(10, 99)));
  ASSERT_EQ(std::rename("other.tag", "JQT.TAG"), 0);
  SeedRandom(run_.random, platform_.time);
  CurrentTag tag = PickTag(run_, 10);
  EXPECT_NE(tag.number, 0);
  EXPECT_EQ(tag.startLine, 2 * tag.number);
}

// An index opened again lets go of what the run held for the last one:
// the index itself, the offset file checked against it, and its stamp.
// Closing the library's files leaves none open.
TEST_F(DupeListTest, IndexOpenedAgainLetsTheLastFilesGo) {
  // Made as JQTComp makes it, the offset file included.
  WriteFileBytes("JQT.SRC", CrLfLines({"Tag zero.", "*", "Tag one.", "*"}));
  TestPlatform compiler;
  compiler.skipSyncs = true;
  Runtime runtime;
  UseWholePlatform(runtime, compiler);
  ASSERT_EQ(RunToExit([&runtime] { RunCompiler(runtime); }), 0);
  ASSERT_TRUE(PathExists("JQT.OFS"));
  platform_.arguments = {"Q"};
  run_.settings = ReadCommandLine(platform_);
  ASSERT_TRUE(OpenTagIndex(run_));
  (void)SourceChangedSinceCompile(run_);
  ASSERT_EQ(platform_.OpenFileNames().size(), 2u);  // the index, its offsets
  ASSERT_TRUE(OpenTagIndex(run_));
  EXPECT_EQ(platform_.OpenFileNames(), std::vector<std::string>{".\\JQT.TAG"});
  EXPECT_FALSE(run_.indexStamped);
  CloseLibraryFiles(run_);
  EXPECT_EQ(platform_.OpenFileNames(), std::vector<std::string>());
}

TEST_F(DupeListTest, CountTagsFailures) {
  struct Case {
    const char* name;
    std::string index;  // empty: no index file at all
    std::string console;
  };
  const Case cases[] = {
      {"missing index", "", "\a\a.\\JQT.TAG not found!\a\a\n"},
      {"index shorter than a record", "\x01\x02",
       "\a\a.\\JQT.TAG holds no tags!\a\a\n"},
  };
  for (const Case& c : cases) {
    platform_.console.clear();
    if (!c.index.empty()) WriteFileBytes("JQT.TAG", c.index);
    EXPECT_EQ(RunToExit([&] { CountTags(run_); }), 1) << c.name;
    EXPECT_EQ(platform_.console, c.console) << c.name;
  }
}

TEST_F(DupeListTest, LoadDupeList) {
  struct Case {
    const char* name;
    std::string fileName;
    std::string bytes;
    std::vector<int32_t> entries;
  };
  const Case cases[] = {
      {"three entries", "JQTDUPES.3", Records({5, 9, 2}), {5, 9, 2}},
      {"records beyond the length are not read",
       "JQTDUPES.2",
       Records({1, 2, 3, 4}),
       {1, 2}},
      {"lower case name", "jqtdupes.2", Records({7, 8}), {7, 8}},
      {"empty list", "JQTDUPES.0", "", {}},
      {"extension no number", "JQTDUPES.BAK", Records({1}), {}},
      {"no extension", "JQTDUPES", Records({1}), {}},
      {"hexadecimal", "JQTDUPES.$2", Records({4, 5}), {4, 5}},
      // Taken as 16 bits: 65,538 is a list of 2.
      {"beyond 16 bits", "JQTDUPES.65538", Records({6, 7, 8}), {6, 7}},
      {"longer than 1000", "JQTDUPES.1200",
       Records(std::vector<int32_t>(1200, 3)), std::vector<int32_t>(1200, 3)},
  };
  for (const Case& c : cases) {
    ResetRun();
    std::vector<std::string> old = ListDirectory(".");
    for (const std::string& name : old) std::remove(name.c_str());
    WriteFileBytes(c.fileName, c.bytes);
    LoadDupeList(run_);
    EXPECT_EQ(platform_.console, " Using dupefile " + c.fileName + "\n")
        << c.name;
    EXPECT_EQ(run_.dupeList.fileName, c.fileName) << c.name;
    EXPECT_EQ(run_.dupeList.entries, c.entries) << c.name;
  }
}

TEST_F(DupeListTest, NoDupeFileIsAnEmptyListWithoutMessage) {
  WriteFileBytes("JQHDUPES.5", Records({1, 2, 3, 4, 5}));  // the other mode's
  LoadDupeList(run_);
  EXPECT_EQ(platform_.console, "");
  EXPECT_TRUE(run_.dupeList.entries.empty());
  EXPECT_EQ(run_.dupeList.fileName, "");
}

// A library compiled again by an older compiler holds the old lists'
// files too: the run reads the one modified last, and says so on standard
// error, the console as in any run.
TEST_F(DupeListTest, OfSeveralDupeFilesTheOneModifiedLastIsUsed) {
  WriteFileBytes("JQTDUPES.3", Records({7, 8, 9}));
  WriteFileBytes("JQTDUPES.2", Records({5, 6}));
  WriteFileBytes("JQTDUPES.1", Records({4}));
  const char* order[] = {"JQTDUPES.3", "JQTDUPES.1", "JQTDUPES.2"};
  for (int k = 0; k < 3; ++k) {
    struct timespec times[2] = {{1000 + k, 0}, {1000 + k, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, order[k], times, 0), 0);
  }
  LoadDupeList(run_);
  EXPECT_EQ(platform_.console, " Using dupefile JQTDUPES.2\n");
  EXPECT_EQ(run_.dupeList.entries, (std::vector<int32_t>{5, 6}));
  EXPECT_TRUE(platform_.diagnostics.find(
                  "JQTDUPES.2: the dupe file used, the one modified last of 3 "
                  "(also JQTDUPES.") != std::string::npos)
      << platform_.diagnostics;
  EXPECT_TRUE(
      platform_.diagnostics.find("); the next JQTComp removes the others") !=
      std::string::npos)
      << platform_.diagnostics;
  SaveDupeList(run_, 3);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), Records({3, 5}));
  EXPECT_EQ(ReadFileBytes("JQTDUPES.3"), Records({7, 8, 9}));
  EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), Records({4}));
}

TEST_F(DupeListTest, OneDupeFileIsUsedWithoutAWord) {
  WriteFileBytes("JQTDUPES.2", Records({5, 6}));
  LoadDupeList(run_);
  EXPECT_EQ(run_.dupeList.entries, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(platform_.diagnostics, "");
}

TEST_F(DupeListTest, ShortOrUnreadableDupeFileEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void()> makeIt;
    int code;
    std::string console;
  };
  const Case cases[] = {
      {"fewer records than the name gives",
       [] {
         WriteFileBytes("JQTDUPES.999", Records(std::vector<int32_t>(998, 1)));
       },
       100, " Using dupefile JQTDUPES.999\nRuntime error 100 at 0003:0021.\n"},
      {"a record cut short",
       [] { WriteFileBytes("JQTDUPES.2", Records({1}) + "\x02\x00"); }, 100,
       " Using dupefile JQTDUPES.2\nRuntime error 100 at 0003:0021.\n"},
      {"read-only",
       [] {
         WriteFileBytes("JQTDUPES.2", Records({1, 2}));
         SetReadOnly("JQTDUPES.2", true);
       },
       5, " Using dupefile JQTDUPES.2\nRuntime error 005 at 0003:0020.\n"},
      {"a directory", [] { mkdir("JQTDUPES.4", 0755); }, 5,
       " Using dupefile JQTDUPES.4\nRuntime error 005 at 0003:0020.\n"},
  };
  for (const Case& c : cases) {
    ResetRun();
    for (const std::string& name : ListDirectory(".")) {
      SetReadOnly(name, false);
      std::remove(name.c_str());
    }
    c.makeIt();
    EXPECT_EQ(RunToExit([&] { LoadDupeList(run_); }), c.code) << c.name;
    EXPECT_EQ(platform_.console, c.console) << c.name;
  }
}

TEST_F(DupeListTest, InDupeListMarksEveryMatch) {
  run_.dupeList.entries = {5, 5, 3, 5};
  EXPECT_TRUE(InDupeList(run_, 5));
  EXPECT_EQ(platform_.console, kMark + kMark + kMark);
  platform_.console.clear();
  EXPECT_FALSE(InDupeList(run_, 4));
  EXPECT_EQ(platform_.console, "");
}

TEST_F(DupeListTest, PickTagAvoidsTheList) {
  // At the fixed time the draws below 10 are 9, 4, 0, 7, 6, 8, 3, ...
  MakeIndex(10);
  run_.dupeList.entries = {9, 0, 4};
  SeedRandom(run_.random, platform_.time);
  CurrentTag tag = PickTag(run_, 10);
  EXPECT_EQ(tag.number, 7);
  EXPECT_EQ(tag.startLine, 14);
  EXPECT_EQ(platform_.console, kMark + kMark + kMark + "\n");
}

TEST_F(DupeListTest, PickTagEdgeCases) {
  MakeIndex(10);
  struct Case {
    const char* name;
    int32_t tagCount;
    std::vector<int32_t> list;
    int32_t number;
  };
  const Case cases[] = {
      {"one tag, no list", 1, {}, 0},
      {"one number free", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9},
      {"list as long as the count, one free", 3, {2, 2, 0}, 1},
      // Every number listed: the first draw is taken after its marks.
      {"list as long as the count, none free", 3, {2, 0, 1}, 2},
      {"none free", 2, {0, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    ResetRun();
    // A pick that keeps drawing ends as a break, not as a hung test.
    platform_.breakAtWrite = 1000;
    run_.dupeList.entries = c.list;
    SeedRandom(run_.random, platform_.time);
    EXPECT_EQ(PickTag(run_, c.tagCount).number, c.number) << c.name;
    EXPECT_EQ(platform_.console.back(), '\n') << c.name;
  }
  // "none free": both entries holding 1 marked, then the draw taken.
  EXPECT_EQ(platform_.console, kMark + kMark + "\n");
}

TEST_F(DupeListTest, SaveDupeList) {
  struct Case {
    const char* name;
    std::string fileName;
    std::vector<int32_t> before;
    int32_t accepted;
    std::string after;
  };
  const Case cases[] = {
      {"three", "JQTDUPES.3", {5, 9, 2}, 7, Records({7, 5, 9})},
      {"one", "JQTDUPES.1", {4}, 6, Records({6})},
      {"longer file is cut to the length",
       "JQTDUPES.2",
       {1, 2, 3, 4},
       9,
       Records({9, 1})},
      {"stored name kept", "jqtdupes.2", {1, 2}, 3, Records({3, 1})},
  };
  for (const Case& c : cases) {
    ResetRun();
    for (const std::string& name : ListDirectory("."))
      std::remove(name.c_str());
    WriteFileBytes(c.fileName, Records(c.before));
    LoadDupeList(run_);
    SaveDupeList(run_, c.accepted);
    EXPECT_EQ(ListDirectory("."), std::vector<std::string>{c.fileName})
        << c.name;
    EXPECT_EQ(ReadFileBytes(c.fileName), c.after) << c.name;
  }
}

TEST_F(DupeListTest, EmptyListIsNeverSaved) {
  WriteFileBytes("JQTDUPES.0", "");
  WriteFileBytes("JQTDUPES.X", "");
  LoadDupeList(run_);
  size_t before = platform_.fileOps.size();
  SaveDupeList(run_, 3);
  EXPECT_EQ(platform_.fileOps.size(), before);
}

// A search that cannot read the library directory knows nothing of a dupe
// file: the run ends with the failure's code at the search's own site,
// never going on as if there were none.
TEST_F(DupeListTest, DirectoryThatCannotBeReadEndsTheRun) {
  struct Case {
    const char* name;
    DosCode code;
  };
  const Case cases[] = {
      {"not readable (EACCES)", kDosAccessDenied},
      {"read error (EIO)", kDosReadError},
      {"out of memory (ENOMEM)", kDosHardwareFailure},
      {"gone (ENOENT)", kDosPathNotFound},
  };
  for (const Case& c : cases) {
    for (bool dupeFile : {false, true}) {
      ResetRun();
      std::remove("JQTDUPES.2");
      if (dupeFile) WriteFileBytes("JQTDUPES.2", Records({1, 2}));
      platform_.failAt = static_cast<int64_t>(platform_.fileOps.size());
      platform_.failCode = c.code;
      EXPECT_EQ(RunToExit([&] { LoadDupeList(run_); }), c.code) << c.name;
      EXPECT_TRUE(platform_.fileOps.back().starts_with("FindAll"));
      char report[64];
      std::snprintf(report, sizeof report, "Runtime error %03d at 0003:0071.\n",
                    c.code);
      EXPECT_TRUE(platform_.console.ends_with(report))
          << c.name << platform_.console;
    }
  }
}

TEST_F(DupeListTest, ListInTheLibraryDirectory) {
  mkdir("tags", 0755);
  WriteFileBytes("tags/JQTDUPES.2", Records({1, 2}));
  run_.settings.libraryPath = "tags\\";
  LoadDupeList(run_);
  SaveDupeList(run_, 5);
  EXPECT_EQ(ReadFileBytes("tags/JQTDUPES.2"), Records({5, 1}));
  EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"tags"});
  EXPECT_EQ(ListDirectory("tags"), std::vector<std::string>{"JQTDUPES.2"});
}

TEST_F(DupeListTest, SaveThatFailsLeavesTheOldList) {
  // Every file operation of the save fails in turn; the dupe file then
  // still holds the old list, and nothing is left beside it. Only the last
  // two, the close of the new list and the sync of the directory, come
  // after it took its place.
  WriteFileBytes("JQTDUPES.3", Records({5, 9, 2}));
  LoadDupeList(run_);
  size_t before = platform_.fileOps.size();
  SaveDupeList(run_, 7);
  size_t operations = platform_.fileOps.size() - before;
  ASSERT_EQ(ReadFileBytes("JQTDUPES.3"), Records({7, 5, 9}));
  for (size_t k = 0; k < operations; ++k) {
    WriteFileBytes("JQTDUPES.3", Records({5, 9, 2}));
    ResetRun();
    LoadDupeList(run_);
    platform_.failAt = static_cast<int64_t>(platform_.fileOps.size() + k);
    EXPECT_EQ(RunToExit([&] { SaveDupeList(run_, 7); }), kDosWriteError) << k;
    const std::string failed = platform_.fileOps[platform_.failAt];
    bool saved = k + 2 >= operations;
    EXPECT_EQ(failed.rfind("CloseFile", 0) == 0 ||
                  failed.rfind("SyncDirectoryOf", 0) == 0,
              saved)
        << failed;
    EXPECT_EQ(ReadFileBytes("JQTDUPES.3"),
              saved ? Records({7, 5, 9}) : Records({5, 9, 2}))
        << failed;
    EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"JQTDUPES.3"})
        << failed;
  }
}

TEST_F(DupeListTest, SavedListKeepsThePermissionsOfTheOldOne) {
  WriteFileBytes("JQTDUPES.2", Records({1, 2}));
  chmod("JQTDUPES.2", 0664);  // a library shared by a group
  LoadDupeList(run_);
  mode_t oldMask = umask(022);
  SaveDupeList(run_, 3);
  umask(oldMask);
  struct stat st;
  ASSERT_EQ(stat("JQTDUPES.2", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), Records({3, 1}));
}

TEST_F(DupeListTest, ReadOnlyDupeFileStillFailsWithCode5) {
  WriteFileBytes("JQTDUPES.2", Records({1, 2}));
  LoadDupeList(run_);
  SetReadOnly("JQTDUPES.2", true);
  EXPECT_EQ(RunToExit([&] { SaveDupeList(run_, 3); }), 5);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), Records({1, 2}));
  EXPECT_EQ(ListDirectory("."), std::vector<std::string>{"JQTDUPES.2"});
}

}  // namespace
}  // namespace jqt
