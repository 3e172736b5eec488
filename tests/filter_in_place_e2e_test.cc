// Filter mode with a regular file on standard input ("JQT Q - < msg", and
// vim's ":%!", which hands its lines over in a file): the file is a copy
// of the message that stays, so the run spools only what its scans read
// and reads the rest again where it lies. Whatever fails, the output is
// the whole message, tagged or as it came, as with a pipe; the file is
// left read to its end; and a file that changes while the run reads it is
// never tagged from parts of two versions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix_filter.h"
#include "tests/filter_faults.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// The most a single read of standard input takes into the spool.
constexpr size_t kSpoolBlock = 64 << 10;

class FilterInPlaceE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeCompiledLibrary(kFaultTags));
    mkdir("tmp", 0700);
  }

  // One run on the file "input", then a cat on the same standard input,
  // which finds nothing once the run has read the file to its end; with
  // the @a n-th read of a file in the test's directory failing (0: none).
  ProgramResult RunOnFile(bool toFile, int n) {
    ProgramRun run;
    run.program = "sh";
    std::string command =
        "{ setsid \"$0\" \"$@\"; code=$?; LD_PRELOAD= cat; exit $code; }"
        " <input";
    if (toFile) command += " >out";
    run.arguments = {"-c", command, JqtPath(), "P=lib", "Q", "-"};
    run.directory = dir_.path();
    run.fakeTime = "";  // preloaded here, with the fault library
    run.environment = {
        "TMPDIR=" + dir_.path() + "/tmp",
        "LD_PRELOAD=" + LibFaketimePath() + " " + JQT_IO_FAULT_PATH,
        std::string("FAKETIME=") + kFixedTime,
        // The clock alone: the run tells a changed file by its times.
        "NO_FAKE_STAT=1", "JQT_IO_FAULT=read " + std::to_string(n),
        "JQT_IO_FAULT_DIR=" + dir_.path()};
    ProgramResult result = RunProgram(run);
    if (toFile) result.output = ReadFileBytes("out");
    return result;
  }

  ScopedTempDir dir_;
};

TEST_F(FilterInPlaceE2eTest, AFailedReadGivesTheWholeMessageWhereItCan) {
  const FaultRow kRows[] = {
      {"a short message, to a pipe", 2000, false, false},
      {"a short message, to a file", 2000, true, false},
      {"the spool's block and a byte, to a pipe",
       kSpoolBlock + 1 + kTagLineSize - 5, false, false},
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
    WriteFileBytes("input", input);
    int runs = RunFaultRow(row, input,
                           [&](int n) { return RunOnFile(row.toFile, n); });
    EXPECT_GT(runs, 5);
  }
}

// Rewrites the file @a name in place, over and over, with @a first and
// @a second in turn (of one size), until killed, or until the test
// process, @a parent, ends: a test that dies before it kills the writer
// must not leave it running ahead of everything else for ever.
[[noreturn]] void RewriteForEver(pid_t parent, const std::string& name,
                                 const std::string& first,
                                 const std::string& second) {
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have gone before the request was made.
  if (getppid() != parent) _exit(1);
  // A rewrite caught half done is a state the file really held, which no
  // reader can tell from a whole one: under load the writer could be held
  // up inside one write for all of a run. Where it may, it runs ahead of
  // the ordinary processes, so each write ends as soon as it begins.
  sched_param priority{};
  priority.sched_priority = 1;
  (void)sched_setscheduler(0, SCHED_FIFO, &priority);
  int fd = open(name.c_str(), O_WRONLY);
  for (bool which = false;; which = !which) {
    const std::string& text = which ? second : first;
    if (fd < 0 || pwrite(fd, text.data(), text.size(), 0) < 0) _exit(1);
    usleep(200);
  }
}

// Another process rewrites the input file in place while runs go, with
// two versions of the message by turns: no run may tag parts of both.
TEST_F(FilterInPlaceE2eTest, AFileThatChangesWhileReadIsNeverTaggedInParts) {
  const std::string first = MessageTaggedTo(200000, 'l');
  const std::string second = MessageTaggedTo(200000, 'L');
  WriteFileBytes("input", first);
  pid_t parent = getpid();
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) RewriteForEver(parent, "input", first, second);
  int runs = 0;
  int failures = 0;
  int told = 0;
  for (int i = 0; i < 30; ++i) {
    std::string dupesBefore = ReadFileBytes(kFaultDupeFile);
    ProgramResult result = RunOnFile(false, 0);
    ++runs;
    std::string dupes = ReadFileBytes(kFaultDupeFile);
    std::string why;
    if (result.exitCode == 0) {
      size_t tag = TagRecorded(dupes, dupesBefore);
      bool whole =
          tag < kFaultTags.size() && (result.output == TaggedWith(first, tag) ||
                                      result.output == TaggedWith(second, tag));
      if (!whole) why = "exit 0 without one version tagged whole";
    } else if (dupes != dupesBefore) {
      why = "a tag recorded with exit " + std::to_string(result.exitCode);
    } else if (result.errors.find("changed while it was read") !=
               std::string::npos) {
      ++told;
    } else if (result.output != first && result.output != second) {
      why = "exit " + std::to_string(result.exitCode) +
            " with neither version given back, and nothing said";
    }
    if (!why.empty()) {
      ++failures;
      ADD_FAILURE() << "run " << i << ": " << why << "\n" << result.errors;
    }
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  std::printf(
      "[ row      ] a file rewritten while read: %d runs, %d failures, "
      "%d changes told\n",
      runs, failures, told);
  EXPECT_GT(told, 0);
}

}  // namespace
}  // namespace jqt
