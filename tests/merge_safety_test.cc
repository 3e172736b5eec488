// The merge as a kill or a power cut would leave it, and the merge on files
// that are not what they seem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "inserter/file_checks.h"
#include "tests/inserter_fixture.h"

namespace jqt {
namespace {

// How many lines of the message begin as a tag line does.
int CountTagLines(const std::string& text) {
  int count = text.rfind("JQT ", 0) == 0 ? 1 : 0;
  for (size_t at = text.find("\r\nJQT "); at != std::string::npos;
       at = text.find("\r\nJQT ", at + 1)) {
    ++count;
  }
  return count;
}

// A message of a few hundred KB with the marker in the middle.
std::string BigMessage() {
  std::vector<std::string> lines;
  for (int i = 0; i < 12000; ++i) {
    if (i == 6000) lines.push_back("#JQT Jane Doe");
    lines.push_back("Line " + std::to_string(i) + " of a long message.");
  }
  return CrLfLines(lines);
}

void CopyDirectory(const std::string& from, const std::string& to) {
  // -a keeps hard links: a second name of the message stays one.
  std::string command = "cp -a '" + from + "/.' '" + to + "'";
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

// Before every file operation of a whole run, the run's directory is copied
// as a kill at that moment would leave it. In every copy the message is the
// old one or the new one, whole, and a fresh run there tags it once.
class MergeSnapshotTest : public InserterFixture,
                          public ::testing::WithParamInterface<bool> {
 protected:
  void SetUpFiles() {
    MakeLibrary({"Tag zero.", "*", "Tag one.", "*", "Tag two.", "*",
                 "Tag three.", "*", "Tag four.", "*", "Tag five.", "*"});
    WriteFileBytes("JQT.IN", message_);
  }

  std::vector<std::string> Arguments() const {
    return GetParam() ? std::vector<std::string>{"Q", "E"}
                      : std::vector<std::string>{"Q"};
  }

  const std::string message_ = BigMessage();
};

TEST_P(MergeSnapshotTest, KillBeforeAnyFileOperation) {
  std::string work = dir_.path() + "/work";
  std::string snapshots = dir_.path() + "/snapshots";
  mkdir(work.c_str(), 0755);
  mkdir(snapshots.c_str(), 0755);
  ASSERT_EQ(chdir(work.c_str()), 0);
  SetUpFiles();
  int taken = 0;
  platform_.beforeFileOp = [&](const std::string&) {
    std::string to = snapshots + "/" + std::to_string(taken++);
    mkdir(to.c_str(), 0755);
    CopyDirectory(work, to);
  };
  ASSERT_EQ(RunInserterWith(Arguments()), 0);
  std::string merged = ReadFileBytes("JQT.IN");
  ASSERT_EQ(CountTagLines(merged), 1);
  std::vector<std::string> operations = platform_.fileOps;
  ASSERT_EQ(taken, static_cast<int>(operations.size()));
  for (int i = 0; i < taken; ++i) {
    std::string snapshot = snapshots + "/" + std::to_string(i);
    std::string context = "killed before " + operations[i];
    ASSERT_EQ(chdir(snapshot.c_str()), 0);
    std::string message = ReadFileBytes("JQT.IN");
    EXPECT_TRUE(message == message_ || message == merged) << context;
    ResetRun();
    EXPECT_EQ(RunInserterWith(Arguments()), 0) << context;
    EXPECT_EQ(CountTagLines(ReadFileBytes("JQT.IN")), 1) << context;
    // A run that merges clears what a killed one left; one that finds the
    // message tagged already merges nothing and leaves it for the next.
    if (message == merged) continue;
    for (const char* left : {"A11111.222", "JQTMERGE.TMP", "JQTDUPE.NEW"}) {
      EXPECT_FALSE(PathExists(left)) << context << ": " << left;
    }
  }
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  std::cout << taken << " snapshots, each run again\n";
}

INSTANTIATE_TEST_SUITE_P(StandardAndExtended, MergeSnapshotTest,
                         ::testing::Bool());

// Files that are not what the run expects: names of its own work files,
// links planted where it makes files, FIFOs where it opens them.
class HostileFileTest : public InserterFixture {
 protected:
  // The outside file lies beyond the test's directory, so that directory's
  // cleanup does not take it.
  ~HostileFileTest() override { std::remove(outside_.c_str()); }

  void SetUpFiles() {
    for (const std::string& name : ListDirectory(".")) {
      SetReadOnly(name, false);
      std::remove(name.c_str());
    }
    MakeLibrary({"Tag zero.", "*", "Tag one.", "*", "Tag two.", "*",
                 "Tag three.", "*"});
    WriteFileBytes("JQT.IN", kMessage);
    WriteFileBytes(outside_, kOutside);
  }

  int Run(const std::string& message = "JQT.IN") {
    return RunInserterWith({"Q", "F=" + message});
  }

  const std::string kMessage = CrLfLines({"Hello,", "#JQT", "Bye."});
  const std::string kOutside = "a file of someone else";
  // Outside the run's directory, as a file another user owns would be.
  const std::string outside_ = dir_.path() + "/../jqt-outside-" +
                               std::to_string(getpid());
};

TEST_F(HostileFileTest, WorkFileAsTheMessageEndsTheRunBeforeAnyChange) {
  const char* names[] = {"A11111.222", "a11111.222", "JQT.!!!", "jqt.!!!",
                         "JQTMERGE.TMP", "JqtMerge.Tmp"};
  for (const char* name : names) {
    for (bool throughLink : {false, true}) {
      ResetRun();
      SetUpFiles();
      std::string context = std::string(name) + (throughLink ? " (link)" : "");
      WriteFileBytes(name, kMessage);
      std::string given = name;
      if (throughLink) {
        ASSERT_EQ(symlink(name, "MSG.LNK"), 0);
        given = "MSG.LNK";
      }
      std::vector<std::string> files = ListDirectory(".");
      EXPECT_EQ(Run(given), kFatalExitCode) << context;
      EXPECT_NE(platform_.console.find("\a\a" + given +
                                       " is a work file of JQT!\a\a\n"),
                std::string::npos)
          << context << platform_.console;
      EXPECT_EQ(ReadFileBytes(name), kMessage) << context;
      EXPECT_EQ(ListDirectory("."), files) << context;
      std::remove("MSG.LNK");
      std::remove(name);
    }
  }
}

TEST_F(HostileFileTest, PlantedLinksAreNeverWrittenThrough) {
  for (const char* name : {"JQT.!!!", "A11111.222", "JQTMERGE.TMP",
                           "JQTDUPE.NEW"}) {
    ResetRun();
    SetUpFiles();
    ASSERT_EQ(symlink(outside_.c_str(), name), 0);
    EXPECT_EQ(Run(), 0) << name;
    EXPECT_EQ(ReadFileBytes(outside_), kOutside) << name;
    EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines({"Hello,", "JQT Tag three.",
                                                  "Bye."}))
        << name;
    EXPECT_FALSE(PathExists(name)) << name;
  }
  std::remove(outside_.c_str());
}

TEST_F(HostileFileTest, FifosAreRefusedOrReplaced) {
  struct Case {
    const char* name;
    int code;  // 0: a work file, replaced by the run
    const char* report;
  };
  const Case cases[] = {
      {"JQT.IN", 5, "Runtime error 005 at 0004:0010.\n"},
      {"JQT.TAG", 5, "Runtime error 005 at 0003:0010.\n"},
      {"JQT.SRC", 5, "Runtime error 005 at 0005:0010.\n"},
      {"JQTDUPES.1", 5, "Runtime error 005 at 0003:0020.\n"},
      {"A11111.222", 5, "Runtime error 005 at 0006:0020.\n"},
      {"JQT.!!!", 0, ""},
      {"JQTMERGE.TMP", 0, ""},
      {"JQTDUPE.NEW", 0, ""},
  };
  for (const Case& c : cases) {
    ResetRun();
    SetUpFiles();
    std::remove(c.name);
    ASSERT_EQ(mkfifo(c.name, 0644), 0) << c.name;
    EXPECT_EQ(Run(), c.code) << c.name;
    std::string report = c.report;
    EXPECT_EQ(platform_.console.substr(platform_.console.size() -
                                       std::min(report.size(),
                                                platform_.console.size())),
              report)
        << c.name;
    struct stat st;
    bool fifoLeft = lstat(c.name, &st) == 0 && S_ISFIFO(st.st_mode);
    EXPECT_EQ(fifoLeft, c.code != 0) << c.name;
    if (c.code != 0 && std::string(c.name) != "JQT.IN") {
      EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage) << c.name;
    }
  }
}

TEST_F(HostileFileTest, ReadOnlyMessageIsTaggedAndNothingIsLeft) {
  SetUpFiles();
  SetReadOnly("JQT.IN", true);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFileBytes("JQT.IN"),
            CrLfLines({"Hello,", "JQT Tag three.", "Bye."}));
  std::vector<std::string> expected = {"JQT.IN", "JQT.SRC", "JQT.TAG",
                                       "JQTDUPES.1"};
  EXPECT_EQ(ListDirectory("."), expected);
}

TEST_F(HostileFileTest, MessageThroughALinkTagsTheFileItLeadsTo) {
  SetUpFiles();
  mkdir("mail", 0755);
  WriteFileBytes("mail/real.txt", kMessage);
  ASSERT_EQ(symlink("mail/real.txt", "MSG.LNK"), 0);
  EXPECT_EQ(Run("MSG.LNK"), 0);
  struct stat st;
  ASSERT_EQ(lstat("MSG.LNK", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes("mail/real.txt"),
            CrLfLines({"Hello,", "JQT Tag three.", "Bye."}));
  EXPECT_EQ(ListDirectory("mail"), std::vector<std::string>{"real.txt"});
}

// Where no file can be made beside the dupe file (a library directory the
// user may not write, here made to fail so that root sees it too), the
// list is rewritten in place.
TEST_F(HostileFileTest, UnwritableLibraryDirectoryRewritesTheListInPlace) {
  SetUpFiles();
  std::string dupes = ReadFileBytes("JQTDUPES.1");
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> operations = platform_.fileOps;
  std::string merged = ReadFileBytes("JQT.IN");
  std::string newDupes = ReadFileBytes("JQTDUPES.1");
  auto made = std::find(operations.begin(), operations.end(),
                        "CreateFile .\\JQTDUPE.NEW");
  ASSERT_NE(made, operations.end());
  ResetRun();
  SetUpFiles();
  platform_.failAt = made - operations.begin();
  platform_.failCode = kDosAccessDenied;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), merged);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), newDupes);
  EXPECT_NE(std::find(platform_.fileOps.begin(), platform_.fileOps.end(),
                      "SyncFile .\\JQTDUPES.1"),
            platform_.fileOps.end());
  EXPECT_FALSE(PathExists("JQTDUPE.NEW"));
}

}  // namespace
}  // namespace jqt
