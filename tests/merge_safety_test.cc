// The merge as a kill or a power cut would leave it, and the merge on files
// that are not what they seem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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
  RecordProperty("snapshots", taken);
}

INSTANTIATE_TEST_SUITE_P(StandardAndExtended, MergeSnapshotTest,
                         ::testing::Bool());

}  // namespace
}  // namespace jqt
