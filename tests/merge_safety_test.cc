// The merge as a kill or a power cut would leave it, and the merge on files
// that are not what they seem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <tuple>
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
// old one or the new one, whole, and a fresh run there tags it once. The
// parameters: extended mode, and what giving the message a second name
// fails with: nothing, a file system without second names, or a kernel
// that refuses one to a file the user may not write (protected hard
// links), where the backup is a copy.
class MergeSnapshotTest
    : public InserterFixture,
      public ::testing::WithParamInterface<std::tuple<bool, DosCode>> {
 protected:
  void SetUpFiles() {
    MakeLibrary({"Tag zero.", "*", "Tag one.", "*", "Tag two.", "*",
                 "Tag three.", "*", "Tag four.", "*", "Tag five.", "*"});
    WriteFileBytes("JQT.IN", message_);
  }

  std::vector<std::string> Arguments() const {
    return std::get<0>(GetParam()) ? std::vector<std::string>{"Q", "E"}
                                   : std::vector<std::string>{"Q"};
  }

  int Run() {
    platform_.linkFailCode = std::get<1>(GetParam());
    return RunInserterWith(Arguments());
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
  ASSERT_EQ(Run(), 0);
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
    EXPECT_EQ(Run(), 0) << context;
    EXPECT_EQ(CountTagLines(ReadFileBytes("JQT.IN")), 1) << context;
    // A run that merges clears what a killed one left; one that finds the
    // message tagged already merges nothing and leaves it for the next.
    if (message == merged) continue;
    EXPECT_FALSE(PathExists("A11111.222")) << context;
    EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << context;
  }
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  std::cout << taken << " snapshots, each run again\n";
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndLinks, MergeSnapshotTest,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(kDosOk, kDosInvalidFunction,
                                         kDosAccessDenied)));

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
  const std::string outside_ =
      dir_.path() + "/../jqt-outside-" + std::to_string(getpid());
};

TEST_F(HostileFileTest, WorkFileAsTheMessageEndsTheRunBeforeAnyChange) {
  // The names drawn for the files the programs make, in either case, wherever
  // the message stands: the next run would take it for a leftover. The lock
  // file's name too: tagged, it would be a new file that runs waiting on
  // the old one do not see.
  const char* names[] = {
      "A11111.222",   "a11111.222",   "JQT.!!!",      "jqt.!!!", "JQM0A1B2.TMP",
      "jqmzzzzz.tmp", "JQD12345.NEW", "JqO00000.new", "JQT.LCK", "jqt.Lck"};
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
  struct Case {
    const char* name;
    const char* leadsTo;  // "" for the outside file
    bool linkLeft;        // kept (not followed), or removed by the run
  };
  const Case cases[] = {
      // Files the run makes, or removes, under a fixed name.
      {"JQT.!!!", "", false},
      {"A11111.222", "", false},
      {"A11111.222", "nowhere", false},
      {"A11111.222", "read-only", false},
      // Names the files the run makes for itself may be drawn under: no
      // leftover of a run, so left alone.
      {"JQM00000.TMP", "", true},
      {"JQD00000.NEW", "", true},
      // The names these files once had: a file of the user's like any.
      {"JQTMERGE.TMP", "", true},
      {"JQTDUPE.NEW", "", true},
  };
  for (const Case& c : cases) {
    ResetRun();
    SetUpFiles();
    std::string context = std::string(c.name) + " -> " + c.leadsTo;
    std::string target = *c.leadsTo == '\0' ? outside_ : c.leadsTo;
    if (target == "read-only") {
      WriteFileBytes(target, kOutside);
      SetReadOnly(target, true);
    }
    ASSERT_EQ(symlink(target.c_str(), c.name), 0);
    EXPECT_EQ(Run(), 0) << context << platform_.console;
    EXPECT_EQ(ReadFileBytes(outside_), kOutside) << context;
    if (target == "read-only") {
      EXPECT_EQ(ReadFileBytes(target), kOutside) << context;
    }
    EXPECT_EQ(ReadFileBytes("JQT.IN"),
              CrLfLines({"Hello,", "JQT Tag three.", "Bye."}))
        << context;
    EXPECT_EQ(PathExists(c.name), c.linkLeft) << context;
  }
}

TEST_F(HostileFileTest, FifosAreRefusedOrReplaced) {
  struct Case {
    const char* name;
    int code;
    const char* report;
    bool fifoLeft;  // or replaced by a file the run makes
  };
  const Case cases[] = {
      {"JQT.IN", 5, "Runtime error 005 at 0004:0010.\n", true},
      {"JQT.TAG", 5, "Runtime error 005 at 0003:0010.\n", true},
      {"JQT.SRC", 5, "Runtime error 005 at 0005:0010.\n", true},
      {"JQTDUPES.1", 5, "Runtime error 005 at 0003:0020.\n", true},
      {"A11111.222", 5, "Runtime error 005 at 0006:0020.\n", true},
      {"JQT.!!!", 0, "", false},
      // Under a name drawn for the run's own files, it is no leftover.
      {"JQM00000.TMP", 0, "", true},
      {"JQD00000.NEW", 0, "", true},
  };
  for (const Case& c : cases) {
    ResetRun();
    SetUpFiles();
    std::remove(c.name);
    ASSERT_EQ(mkfifo(c.name, 0644), 0) << c.name;
    EXPECT_EQ(Run(), c.code) << c.name;
    std::string report = c.report;
    EXPECT_EQ(platform_.console.substr(
                  platform_.console.size() -
                  std::min(report.size(), platform_.console.size())),
              report)
        << c.name;
    struct stat st;
    bool fifoLeft = lstat(c.name, &st) == 0 && S_ISFIFO(st.st_mode);
    EXPECT_EQ(fifoLeft, c.fifoLeft) << c.name;
    if (c.code != 0 && std::string(c.name) != "JQT.IN") {
      EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage) << c.name;
    }
  }
}

// Someone who may write the current directory swaps a work file for his
// own between the run making it and reading it back: his text never gets
// into the message. Either the run reads the file it made through the
// descriptor it made it with and tags the message with its own tag, or it
// finds the name no longer leads to its file and ends with 5, message and
// dupe list as they were; the new message never takes the planted file's
// permissions. A removed file's inode number may go to the very next file
// made, so that only a descriptor the run kept tells its file.
TEST_F(HostileFileTest, WorkFileSwappedBeforeItIsReadBackIsNeverRead) {
  struct Case {
    const char* name;
    DosCode linkFailCode;  // the backup a second name, or a copy
    bool removed;          // the run's file removed, else moved aside
    const char* report;    // "" when the run tags the message
  };
  const Case cases[] = {
      // A second name of the message: the message holds the inode, so the
      // planted file cannot have it.
      {"A11111.222", kDosOk, false, "Runtime error 005 at 0006:0040.\n"},
      {"A11111.222", kDosOk, true, "Runtime error 005 at 0006:0040.\n"},
      // A copy, and the scratch tag file: read through their descriptors.
      {"A11111.222", kDosAccessDenied, false, ""},
      {"A11111.222", kDosAccessDenied, true, ""},
      {"A11111.222", kDosInvalidFunction, true, ""},
      {"JQT.!!!", kDosOk, false, ""},
      {"JQT.!!!", kDosOk, true, ""},
      {"JQT.!!!", kDosAccessDenied, true, ""},
  };
  for (const Case& c : cases) {
    ResetRun();
    SetUpFiles();
    std::string context = std::string(c.name) + " " +
                          std::to_string(c.linkFailCode) +
                          (c.removed ? " removed" : " moved");
    const std::string dupes = ReadFileBytes("JQTDUPES.1");
    const std::string planted = CrLfLines({"JQT planted", "planted"});
    // The swap comes right after the run has made its file, before the
    // next file operation: the scratch tag file that is to hold the tag
    // (made as the first tag is shown), the backup in the merge.
    bool scratch = std::string(c.name) == "JQT.!!!";
    std::string madeAfter = scratch ? "Tag Loaded." : "File Erasure Check...";
    std::vector<std::string> madeBy =
        scratch ? std::vector<std::string>{"CreateFile JQT.!!!"}
                : std::vector<std::string>{"LinkFile", "CopyFile"};
    bool made = false;
    bool swapped = false;
    platform_.linkFailCode = c.linkFailCode;
    platform_.beforeFileOp = [&](const std::string& operation) {
      if (swapped) return;
      if (!made) {
        made = platform_.console.find(madeAfter) != std::string::npos &&
               std::any_of(madeBy.begin(), madeBy.end(),
                           [&](const std::string& op) {
                             return operation.rfind(op, 0) == 0;
                           });
        // A second name is given where the file system can; else a copy
        // is made.
        if (made && operation.rfind("LinkFile", 0) == 0 &&
            c.linkFailCode != kDosOk) {
          made = false;
        }
        return;
      }
      swapped = true;
      if (c.removed) {
        std::remove(c.name);
      } else {
        std::rename(c.name, "aside");
      }
      WriteFileBytes(c.name, planted);
      chmod(c.name, 0666);  // readable and writable by all
    };
    chmod("JQT.IN", 0640);
    std::string report = c.report;
    EXPECT_EQ(Run(), report.empty() ? 0 : kDosAccessDenied)
        << context << platform_.console;
    EXPECT_TRUE(swapped) << context;
    ASSERT_GE(platform_.console.size(), report.size()) << context;
    EXPECT_EQ(
        platform_.console.substr(platform_.console.size() - report.size()),
        report)
        << context << platform_.console;
    if (report.empty()) {
      EXPECT_EQ(ReadFileBytes("JQT.IN"),
                CrLfLines({"Hello,", "JQT Tag three.", "Bye."}))
          << context;
      EXPECT_NE(ReadFileBytes("JQTDUPES.1"), dupes) << context;
      // The new message takes after the file read, not the planted one.
      struct stat st;
      ASSERT_EQ(stat("JQT.IN", &st), 0) << context;
      EXPECT_EQ(st.st_mode & 0777, 0640u) << context;
    } else {
      EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage) << context;
      EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), dupes) << context;
    }
    EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>()) << context;
    std::remove("aside");
  }
}

// A failure after the new message took its name puts the old one back
// from the backup, but only the file the run made there: one swapped in
// meanwhile never takes the message's place.
TEST_F(HostileFileTest, BackupSwappedBeforeTheRescueNeverBecomesTheMessage) {
  const std::string planted = CrLfLines({"JQT planted", "planted"});
  for (DosCode linkFailCode : {kDosOk, kDosAccessDenied}) {
    for (bool swap : {false, true}) {
      ResetRun();
      SetUpFiles();
      std::string context =
          std::to_string(linkFailCode) + (swap ? " swapped" : " left alone");
      const std::string dupes = ReadFileBytes("JQTDUPES.1");
      platform_.linkFailCode = linkFailCode;
      // The new list's temporary is made once the message is in place:
      // the swap comes then, and making it fails (as on a full disk: a
      // directory that takes no new files would have the list rewritten
      // in place instead).
      platform_.beforeFileOp = [&](const std::string& operation) {
        if (operation.rfind("CreateFile", 0) != 0 ||
            operation.find("JQD") == std::string::npos) {
          return;
        }
        if (swap) {
          std::rename("A11111.222", "aside");
          WriteFileBytes("A11111.222", planted);
        }
        platform_.failAt = static_cast<int64_t>(platform_.fileOps.size());
        platform_.failCode = kDosWriteError;
      };
      EXPECT_EQ(Run(), kDosWriteError) << context << platform_.console;
      EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), dupes) << context;
      if (swap) {
        EXPECT_EQ(ReadFileBytes("JQT.IN"),
                  CrLfLines({"Hello,", "JQT Tag three.", "Bye."}))
            << context;
      } else {
        EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage) << context;
      }
      std::remove("aside");
      std::remove("A11111.222");
    }
  }
}

// In a directory others may write, the file the run drew a name for (the
// new message, the new dupe list) is swapped for a link of someone else's,
// or a file of his, just before its rename: the run ends with 5, the
// message and the list as they were, and what he put there untouched.
TEST_F(HostileFileTest, DrawnFileSwappedBeforeItsRenameNeverTakesTheName) {
  struct Case {
    const char* name;
    const char* drawnAs;  // the start of the drawn name
    bool link;            // a link to the outside file, else a file
  };
  const Case cases[] = {
      {"new message, link", "JQM", true},
      {"new message, file", "JQM", false},
      {"new list, link", "JQD", true},
      {"new list, file", "JQD", false},
  };
  const std::string planted = CrLfLines({"JQT planted", "planted"});
  for (const Case& c : cases) {
    ResetRun();
    SetUpFiles();
    std::remove("aside");
    const std::string dupes = ReadFileBytes("JQTDUPES.1");
    std::string drawn;
    platform_.beforeFileOp = [&](const std::string& operation) {
      if (!drawn.empty() || !operation.starts_with("ReplaceWithHeldFile") ||
          operation.find(c.drawnAs) == std::string::npos) {
        return;
      }
      std::vector<std::string> work = ListWorkFiles(".");
      ASSERT_EQ(work.size(), 1u) << c.name;
      drawn = work[0];
      std::rename(drawn.c_str(), "aside");
      if (c.link) {
        ASSERT_EQ(symlink(outside_.c_str(), drawn.c_str()), 0);
      } else {
        WriteFileBytes(drawn, planted);
      }
    };
    EXPECT_EQ(Run(), kDosAccessDenied) << c.name << platform_.console;
    ASSERT_FALSE(drawn.empty()) << c.name;
    EXPECT_FALSE(platform_.IsSymbolicLink("JQT.IN")) << c.name;
    EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage) << c.name;
    EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), dupes) << c.name;
    EXPECT_EQ(ReadFileBytes(outside_), kOutside) << c.name;
    // What was put under the drawn name stays as it was put.
    EXPECT_EQ(platform_.IsSymbolicLink(drawn), c.link) << c.name;
    if (!c.link) {
      EXPECT_EQ(ReadFileBytes(drawn), planted) << c.name;
    }
    EXPECT_FALSE(PathExists("A11111.222")) << c.name;
    std::remove(drawn.c_str());
    std::remove("aside");
  }
}

// Should a link be swapped in at the very moment of the rename, so that it
// takes the message's name, the run ends with 5 all the same, and the old
// message takes its name back from the backup, a second name or a copy.
TEST_F(HostileFileTest, LinkThatTookTheMessagesNameGivesWayToTheOldMessage) {
  for (DosCode linkFailCode : {kDosOk, kDosAccessDenied}) {
    ResetRun();
    SetUpFiles();
    const std::string dupes = ReadFileBytes("JQTDUPES.1");
    platform_.linkFailCode = linkFailCode;
    platform_.beforeFileOp = [&](const std::string& operation) {
      if (!operation.starts_with("ReplaceWithHeldFile JQM")) return;
      // As the rename of a swapped name leaves it: his link in the
      // message's place, and the rename reported as refused.
      ASSERT_EQ(symlink(outside_.c_str(), "his-link"), 0);
      std::rename("his-link", "JQT.IN");
      platform_.failAt = static_cast<int64_t>(platform_.fileOps.size());
      platform_.failCode = kDosAccessDenied;
    };
    EXPECT_EQ(Run(), kDosAccessDenied) << linkFailCode << platform_.console;
    EXPECT_FALSE(platform_.IsSymbolicLink("JQT.IN")) << linkFailCode;
    EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage) << linkFailCode;
    EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), dupes) << linkFailCode;
    EXPECT_EQ(ReadFileBytes(outside_), kOutside) << linkFailCode;
    EXPECT_FALSE(PathExists("A11111.222")) << linkFailCode;
    for (const std::string& name : ListWorkFiles(".")) {
      std::remove(name.c_str());  // the new message, left where it is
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
                        "CreateFile ./JQD?????.NEW");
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
  EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>());
}

// A list rewritten in place holds its length and no more, like a new one,
// and its new end is cut before the file is synced, so that the end, too,
// is on the disk.
TEST_F(HostileFileTest, ListRewrittenInPlaceIsCutBeforeItIsSynced) {
  SetUpFiles();
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> operations = platform_.fileOps;
  std::string newDupes = ReadFileBytes("JQTDUPES.1");
  auto made = std::find(operations.begin(), operations.end(),
                        "CreateFile ./JQD?????.NEW");
  ASSERT_NE(made, operations.end());
  ResetRun();
  SetUpFiles();
  WriteFileBytes("JQTDUPES.1",
                 ReadFileBytes("JQTDUPES.1") + Records({1, 2, 3}));
  platform_.failAt = made - operations.begin();
  platform_.failCode = kDosAccessDenied;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.1"), newDupes);
  const std::vector<std::string>& ops = platform_.fileOps;
  auto cut = std::find(ops.begin(), ops.end(), "CutFile .\\JQTDUPES.1");
  auto synced = std::find(ops.begin(), ops.end(), "SyncFile .\\JQTDUPES.1");
  ASSERT_NE(synced, ops.end());
  EXPECT_LT(cut, synced);
}

// In a library directory that takes no new files the list is written over
// in place; a dupe file that is a link there is not the user's, and the
// file it leads to is never written: the run ends as if it never began.
TEST_F(HostileFileTest, UnwritableLibraryDirectoryNeverWritesThroughALink) {
  SetUpFiles();
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> operations = platform_.fileOps;
  auto made = std::find(operations.begin(), operations.end(),
                        "CreateFile ./JQD?????.NEW");
  ASSERT_NE(made, operations.end());
  ResetRun();
  SetUpFiles();
  const std::string dupes = ReadFileBytes("JQTDUPES.1");
  WriteFileBytes(outside_, dupes);
  std::remove("JQTDUPES.1");
  ASSERT_EQ(symlink(outside_.c_str(), "JQTDUPES.1"), 0);
  platform_.failAt = made - operations.begin();
  platform_.failCode = kDosAccessDenied;
  EXPECT_EQ(Run(), kDosAccessDenied);
  EXPECT_NE(platform_.console.find("Runtime error 005 at 0003:"),
            std::string::npos)
      << platform_.console;
  EXPECT_EQ(ReadFileBytes(outside_), dupes);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
  struct stat st;
  ASSERT_EQ(lstat("JQTDUPES.1", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(PathExists("A11111.222"));
  EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>());
}

// Files of the user's under the names these files once had, or under a
// name no run draws (the marks in lower case), stay; what a killed run left
// under a name drawn for them goes.
TEST_F(HostileFileTest, LeftoversGoAndTheUsersFilesStay) {
  SetUpFiles();
  for (const char* name : {"JQTMERGE.TMP", "JQTDUPE.NEW", "jqm12345.tmp"}) {
    WriteFileBytes(name, "mine");
  }
  WriteFileBytes("JQM12345.TMP", "left by a killed run");
  WriteFileBytes("JQD12345.NEW", "left by a killed run");
  EXPECT_EQ(Run(), 0);
  for (const char* name : {"JQTMERGE.TMP", "JQTDUPE.NEW", "jqm12345.tmp"}) {
    EXPECT_EQ(ReadFileBytes(name), "mine") << name;
  }
  EXPECT_EQ(ListWorkFiles("."), std::vector<std::string>{"jqm12345.tmp"});
}

}  // namespace
}  // namespace jqt
