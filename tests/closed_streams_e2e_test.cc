// The programs started with a standard stream closed ("2>&-", ">&-") or
// with standard output that takes no bytes: no file they open may stand in
// for the closed stream, and a message that could not go out is never
// taken for one that did.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

const std::vector<std::string> kTags = {"Tag zero.", "Tag one.", "Tag two.",
                                        "Tag three.", "Tag four."};
constexpr const char* kDupes = "lib/JQTDUPES.2";

class ClosedStreamsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeCompiledLibrary(kTags));
    mkdir("tmp", 0700);
    dupesBefore_ = ReadFileBytes(kDupes);
  }

  // @a program with @a arguments, through sh so that @a redirections
  // (such as "2>&-") apply to it, with no controlling terminal. The clock
  // is left alone: faketime's library would take a closed descriptor for
  // itself before the program starts.
  ProgramResult RunRedirected(const std::string& program,
                              const std::vector<std::string>& arguments,
                              const std::string& redirections,
                              const std::string& input = "") {
    ProgramRun run;
    run.program = "setsid";
    run.arguments = {"sh", "-c", "exec \"$@\" " + redirections, "sh", program};
    run.arguments.insert(run.arguments.end(), arguments.begin(),
                         arguments.end());
    run.directory = dir_.path();
    run.input = input;
    run.fakeTime = "";
    run.environment = {"TMPDIR=" + dir_.path() + "/tmp"};
    return RunProgram(run);
  }

  // The tag the latest run recorded, from the front of the dupe list.
  std::string RecordedTag() {
    std::string dupes = ReadFileBytes(kDupes);
    size_t tag =
        dupes.empty() ? kTags.size() : static_cast<unsigned char>(dupes[0]);
    return tag < kTags.size() ? kTags[tag] : "(none)";
  }

  ScopedTempDir dir_;
  std::string dupesBefore_;
};

TEST_F(ClosedStreamsE2eTest, AFilterWithoutStandardErrorSendsTheMessageAlone) {
  ProgramResult result =
      RunRedirected(JqtPath(), {"Q", "P=lib/", "-"}, "2>&-", "Hi\n#JQT\n");
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_NE(ReadFileBytes(kDupes), dupesBefore_);
  EXPECT_EQ(result.output, "Hi\nJQT " + RecordedTag() + "\n");
  EXPECT_TRUE(ListFilterLeftovers("tmp").empty());
}

TEST_F(ClosedStreamsE2eTest, AFilterWithoutStandardOutputRecordsNothing) {
  ProgramResult result =
      RunRedirected(JqtPath(), {"Q", "P=lib/", "-"}, ">&-", "Hi\n#JQT\n");
  EXPECT_EQ(result.exitCode, 101) << result.errors;
  EXPECT_NE(result.errors.find("Runtime error 101 at "), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("JQT: standard output: "), std::string::npos)
      << result.errors;
  EXPECT_EQ(ReadFileBytes(kDupes), dupesBefore_);
  EXPECT_TRUE(ListFilterLeftovers("tmp").empty());
}

TEST_F(ClosedStreamsE2eTest, AFilterWithoutStandardInputHasAnEmptyMessage) {
  ProgramResult result = RunRedirected(JqtPath(), {"Q", "P=lib/", "-"}, "<&-");
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ReadFileBytes(kDupes), dupesBefore_);
}

TEST_F(ClosedStreamsE2eTest, AMessageFileIsTaggedWithEveryStreamClosed) {
  WriteFileBytes("m1", "Hi\r\n#JQT\r\n");
  ProgramResult result =
      RunRedirected(JqtPath(), {"Q", "P=lib/", "m1"}, "<&- >&- 2>&-");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(ReadFileBytes(kDupes), dupesBefore_);
  EXPECT_EQ(ReadFileBytes("m1"), "Hi\r\nJQT " + RecordedTag() + "\r\n");
  EXPECT_EQ(ListDirectory("."), (std::vector<std::string>{"lib", "m1", "tmp"}));
}

TEST_F(ClosedStreamsE2eTest, TheCompilerWritesOnlyItsFilesWithStreamsClosed) {
  std::string index = ReadFileBytes("lib/JQT.TAG");
  for (const char* redirections : {">&-", "2>&-", ">&- 2>&-"}) {
    SCOPED_TRACE(redirections);
    ProgramResult result = RunRedirected(JqtCompPath(), {"lib/"}, redirections);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFileBytes("lib/JQT.TAG"), index);
    EXPECT_EQ(ReadFileBytes(kDupes), dupesBefore_);
  }
}

TEST_F(ClosedStreamsE2eTest, AFullOutputFailsAMessageThatPassesUnchanged) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::string input;
  };
  const Row kRows[] = {
      {"no marker", {"Q"}, "a\nno marker\n"},
      {"already tagged", {"Q"}, "JQT Old tag.\n#JQT\n"},
      {"no terminal: as Esc", {}, "Hi\n#JQT\n"},
      {"tagged", {"Q"}, "Hi\n#JQT\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments = row.options;
    arguments.insert(arguments.end(), {"P=lib/", "-"});
    ProgramResult result =
        RunRedirected(JqtPath(), arguments, ">/dev/full", row.input);
    EXPECT_EQ(result.exitCode, 101) << result.errors;
    EXPECT_NE(result.errors.find("Runtime error 101 at "), std::string::npos)
        << result.errors;
    EXPECT_NE(
        result.errors.find("JQT: standard output: No space left on device"),
        std::string::npos)
        << result.errors;
    EXPECT_EQ(ReadFileBytes(kDupes), dupesBefore_);
    EXPECT_TRUE(ListFilterLeftovers("tmp").empty());
  }
}

}  // namespace
}  // namespace jqt
