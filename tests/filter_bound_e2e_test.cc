// Filter mode holds its new message back up to a bound before any of it
// goes out. A message of up to the bound goes out only once it is whole,
// so a failure before then gives back the input, on a pipe too; past the
// bound the message goes out as it comes, and a failure then takes it
// back where standard output is a file, or says that the output is cut
// where it is a pipe (the rest of a long input then comes from standard
// input itself, so such a cut is rare). Each row fails one read of the
// work files, at every such call of the run in turn.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/posix_filter.h"
#include "tests/filter_faults.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

class FilterBoundE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeCompiledLibrary(kFaultTags));
    mkdir("tmp", 0700);
  }

  // One run with the @a n-th read of the work files failing (0: none).
  ProgramResult RunFaulty(const FaultRow& row, const std::string& input,
                          int n) {
    ProgramRun run;
    run.program = "sh";
    std::string command = "exec setsid \"$0\" \"$@\"";
    if (row.toFile) command += " >out";
    run.arguments = {"-c", command, JqtPath(), "P=lib", "Q", "-"};
    run.directory = dir_.path();
    run.input = input;
    run.fakeTime = "";  // preloaded here, with the fault library
    run.environment = {
        "TMPDIR=" + dir_.path() + "/tmp",
        "LD_PRELOAD=" + LibFaketimePath() + " " + JQT_IO_FAULT_PATH,
        std::string("FAKETIME=") + kFixedTime,
        "JQT_IO_FAULT=read " + std::to_string(n),
        "JQT_IO_FAULT_DIR=" + dir_.path() + "/tmp"};
    ProgramResult result = RunProgram(run);
    if (row.toFile) result.output = ReadFileBytes("out");
    return result;
  }

  ScopedTempDir dir_;
};

TEST_F(FilterBoundE2eTest, AFailedReadGivesTheWholeMessageWhereItCan) {
  const FaultRow kRows[] = {
      {"a message exactly the bound, to a pipe", kHeldOutputBound, false,
       false},
      {"a message past the bound, to a file", kHeldOutputBound + 300000, true,
       false},
      {"a message past the bound, to a pipe", kHeldOutputBound + 300000, false,
       true},
  };
  for (const FaultRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string input = MessageTaggedTo(row.taggedSize);
    int runs = RunFaultRow(row, input,
                           [&](int n) { return RunFaulty(row, input, n); });
    EXPECT_GT(runs, 10);
  }
}

}  // namespace
}  // namespace jqt
