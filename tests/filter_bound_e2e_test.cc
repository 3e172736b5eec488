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

#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix_filter.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// Tags of one length, so that every tagged message has the same size.
const std::vector<std::string> kTags = {"Tag 0.", "Tag 1.", "Tag 2.", "Tag 3.",
                                        "Tag 4."};
constexpr const char* kDupeFile = "lib/JQTDUPES.2";
constexpr size_t kTagLineSize = sizeof("JQT Tag 0.\n") - 1;

// A message whose tagged form is exactly @a taggedSize bytes: the marker,
// then numbered lines.
std::string MessageTaggedTo(size_t taggedSize) {
  std::string message = "#JQT\n";
  size_t bodySize = taggedSize - kTagLineSize;
  std::string body;
  for (int i = 0; body.size() + 13 <= bodySize; ++i) {
    std::string number = std::to_string(1000000 + i);  // seven digits
    body += "line " + number.substr(1) + "\n";
  }
  if (body.size() < bodySize) {
    body += std::string(bodySize - body.size() - 1, 'x') + "\n";
  }
  return message + body;
}

struct BoundRow {
  const char* name;
  size_t taggedSize;
  bool toFile;  // standard output a regular file, else a pipe
  bool mayCut;  // a cut output, told, is allowed
};

class FilterBoundE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeCompiledLibrary(kTags));
    mkdir("tmp", 0700);
  }

  // One run with the @a n-th read of the work files failing (0: none).
  ProgramResult RunFaulty(const BoundRow& row, const std::string& input,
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

// Whether @a result is the message tagged (exit 0, the tag recorded in
// front), the input as it came (nothing recorded), or, where @a mayCut, a
// cut that a non-zero code and standard error tell of; *cut says which.
bool IsAllowed(const ProgramResult& result, const std::string& input,
               const std::string& dupesBefore, bool mayCut, bool* cut,
               std::string* why) {
  std::string dupes = ReadFileBytes(kDupeFile);
  *cut = false;
  if (result.exitCode == 0) {
    size_t tag = dupes.size() == 8 ? static_cast<unsigned char>(dupes[0]) : 9;
    if (tag >= kTags.size() || dupes.substr(4) != dupesBefore.substr(0, 4)) {
      *why = "exit 0 without the tag recorded";
      return false;
    }
    std::string tagged = input;
    tagged.replace(0, 5, "JQT " + kTags[tag] + "\n");
    *why = "exit 0 without the tagged message";
    return result.output == tagged;
  }
  if (dupes != dupesBefore) {
    *why = "a tag recorded with exit " + std::to_string(result.exitCode);
    return false;
  }
  if (result.output == input) return true;
  *cut = result.errors.find("standard output holds only the first") !=
         std::string::npos;
  *why = std::to_string(result.output.size()) + " of " +
         std::to_string(input.size()) + " bytes out, exit " +
         std::to_string(result.exitCode) + (*cut ? " (told)" : " (not told)");
  return mayCut && *cut;
}

TEST_F(FilterBoundE2eTest, AFailedReadGivesTheWholeMessageWhereItCan) {
  const BoundRow kRows[] = {
      {"a message exactly the bound, to a pipe", kHeldOutputBound, false,
       false},
      {"a message past the bound, to a file", kHeldOutputBound + 300000, true,
       false},
      {"a message past the bound, to a pipe", kHeldOutputBound + 300000, false,
       true},
  };
  for (const BoundRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string input = MessageTaggedTo(row.taggedSize);
    int runs = 0;
    int failures = 0;
    int cuts = 0;
    for (int n = 0; n < 1000; ++n) {
      std::string dupesBefore = ReadFileBytes(kDupeFile);
      ProgramResult result = RunFaulty(row, input, n);
      bool injected =
          result.errors.find("io fault injected") != std::string::npos;
      if (n > 0 && !injected) break;
      ++runs;
      bool cut = false;
      std::string why;
      if (!IsAllowed(result, input, dupesBefore, row.mayCut, &cut, &why)) {
        ++failures;
        ADD_FAILURE() << "read " << n << ": " << why << "\n" << result.errors;
      }
      if (n == 0) {
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output.size(), row.taggedSize);
      }
      if (cut) ++cuts;
    }
    std::printf("[ row      ] %s: %d runs, %d failures, %d cuts told\n",
                row.name, runs, failures, cuts);
    EXPECT_GT(runs, 10);
  }
}

}  // namespace
}  // namespace jqt
