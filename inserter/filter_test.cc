/*
 * Runs the whole inserter with "-" as its message and checks what reaches standard output, what
 * the dupe list holds afterwards and in which order the two happen. The test platform logs its
 * file operations in fileOps, and the tests look up positions in that log. A position found in a
 * clean run is then used as failAt, so that the same step fails in a second run. Such pairs rely
 * on both runs performing the same operations up to that point.
 */
#include "inserter/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/inserter_fixture.h"

namespace jqt {
namespace {

class FilterTest : public InserterFixture {
 protected:
  // The five tags are numbered 0 to 4. The dupe list is saved as bytes before any run, so a test
  // can put it back or prove it untouched.
  void SetUp() override {
    MakeLibrary({"Tag zero.", "*", "Tag one.", "*", "Tag two.", "*",
                 "Tag three.", "*", "Tag four.", "*"});
    // The test platform spools nothing: the message stands as "-" here.
    WriteFileBytes("-", kMessage);
    dupesBefore_ = ReadFileBytes("JQTDUPES.2");
  }

  // Gives the position of the first logged operation that starts with the prefix, or
  // fileOps.size() when there is none. Callers compare against the size to tell the two apart.
  size_t OpIndex(const std::string& prefix) const {
    const std::vector<std::string>& ops = platform_.fileOps;
    auto found = std::find_if(
        ops.begin(), ops.end(),
        [&](const std::string& op) { return op.starts_with(prefix); });
    return static_cast<size_t>(found - ops.begin());
  }

  const std::string kMessage = "Hi\n#JQT\nBye\n";
  std::string dupesBefore_;
};

TEST_F(FilterTest, TheMessageGoesOutBeforeItsTagIsRecorded) {
  ASSERT_EQ(RunInserterWith({"Q", "-"}), 0) << platform_.console;
  std::string dupes = ReadFileBytes("JQTDUPES.2");
  ASSERT_EQ(dupes.size(), 8u);
  // The list's first byte is the number of the tag just used, so the expected output follows
  // whichever tag was drawn: byte 2 expects "Hi\nJQT Tag two.\nBye\n".
  std::string tag =
      "Tag " + std::string(std::vector<std::string>{
                   "zero.", "one.", "two.", "three.",
                   "four."}[static_cast<unsigned char>(dupes[0])]);
  EXPECT_EQ(platform_.output, "Hi\nJQT " + tag + "\nBye\n");
  size_t sent = OpIndex("SyncFile <standard output>");
  ASSERT_LT(sent, platform_.fileOps.size());
  // The new dupe list takes the old one's place after the message went
  // out.
  const std::vector<std::string>& ops = platform_.fileOps;
  // OpIndex matches prefixes only, and this search must also find the list's name further along in
  // the entry.
  size_t recorded = static_cast<size_t>(
      std::find_if(ops.begin(), ops.end(),
                   [](const std::string& op) {
                     return op.starts_with("ReplaceWithHeldFile") &&
                            op.find("JQTDUPES.2") != std::string::npos;
                   }) -
      ops.begin());
  // Without this check a missing replacement would yield the log's size, which is greater than
  // sent, and the order test below would pass wrongly.
  ASSERT_LT(recorded, ops.size());
  EXPECT_LT(sent, recorded);
  EXPECT_NE(platform_.console.find("on file - in quiet mode."),
            std::string::npos);
}

TEST_F(FilterTest, AFailedSendRecordsNothing) {
  ASSERT_EQ(RunInserterWith({"Q", "-"}), 0);
  // The clean run recorded a tag, so the message and the dupe list are both put back before the
  // run that fails at this position.
  size_t sent = OpIndex("SyncFile <standard output>");
  WriteFileBytes("-", kMessage);
  WriteFileBytes("JQTDUPES.2", dupesBefore_);
  ResetRun();
  platform_.failAt = static_cast<int64_t>(sent);
  EXPECT_EQ(RunInserterWith({"Q", "-"}), kDosWriteError);
  EXPECT_EQ(platform_.output, "");
  EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), dupesBefore_);
  EXPECT_EQ(ReadFileBytes("-"), kMessage);
}

TEST_F(FilterTest, AnUntaggedRunGivesItsInputBackAndFailsWithItsWrite) {
  // The first message has no marker line; the second has one but already carries a tag. Both must
  // come back byte for byte.
  const std::string kUntagged[] = {"Hi\nno marker\n", "JQT Old.\n#JQT\n"};
  for (const std::string& message : kUntagged) {
    SCOPED_TRACE(message);
    ResetRun();
    WriteFileBytes("-", message);
    ASSERT_EQ(RunInserterWith({"Q", "-"}), 0) << platform_.console;
    EXPECT_EQ(platform_.output, message);
    size_t sent = OpIndex("SendInputToOutput");
    ASSERT_LT(sent, platform_.fileOps.size());

    ResetRun();
    // Handing the input back is the step that fails here, and the exit code must show it although
    // the run had nothing else to report.
    platform_.failAt = static_cast<int64_t>(sent);
    EXPECT_EQ(RunInserterWith({"Q", "-"}), kDosWriteError);
    EXPECT_NE(platform_.console.find("Runtime error 101 at 0007:0032."),
              std::string::npos)
        << platform_.console;
    EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), dupesBefore_);
  }
}

TEST_F(FilterTest, OutputOnlySendsTheTagAndReadsNoInput) {
  ASSERT_EQ(RunInserterWith({"Q", "O", "-"}), 0);
  EXPECT_NE(OpIndex("StartFilter"), platform_.fileOps.size());
  // A position equal to the log's size means not found: the filter was started, but without
  // spooling any input.
  EXPECT_EQ(OpIndex("StartFilter spooling"), platform_.fileOps.size());
  ASSERT_GT(platform_.output.size(), 5u);
  EXPECT_TRUE(platform_.output.starts_with("JQT Tag "));
  EXPECT_TRUE(platform_.output.ends_with(".\n"));
  EXPECT_EQ(platform_.output.find('\r'), std::string::npos);
  EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), dupesBefore_);
}

TEST_F(FilterTest, TheLibraryIsNamedFromWhereTheRunStarted) {
  // StartFilterRun has to expand "." before StartFilter makes the work directory current;
  // afterwards it would name the wrong place.
  ASSERT_EQ(RunInserterWith({"Q", "P=.", "-"}), 0);
  EXPECT_EQ(run_.settings.libraryPath, dir_.path() + "/.\\");
}

}  // namespace
}  // namespace jqt
