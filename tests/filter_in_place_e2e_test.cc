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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
// The most a single read of standard input takes into the spool.
constexpr size_t kSpoolBlock = 64 << 10;

// A message whose tagged form is exactly @a taggedSize bytes: the marker,
// then numbered lines, each begun with @a lead.
std::string MessageTaggedTo(size_t taggedSize, char lead = 'l') {
  std::string message = "#JQT\n";
  size_t bodySize = taggedSize - kTagLineSize;
  std::string body;
  for (int i = 0; body.size() + 13 <= bodySize; ++i) {
    std::string number = std::to_string(1000000 + i);  // seven digits
    body += std::string(1, lead) + "ine " + number.substr(1) + "\n";
  }
  if (body.size() < bodySize) {
    body += std::string(bodySize - body.size() - 1, 'x') + "\n";
  }
  return message + body;
}

// @a input with the tag @a tag in place of its marker line.
std::string TaggedWith(std::string input, size_t tag) {
  return input.replace(0, 5, "JQT " + kTags[tag] + "\n");
}

// The tag the dupe file @a dupes has in front, when it has one more in
// front than @a before had; else kTags.size().
size_t TagRecorded(const std::string& dupes, const std::string& before) {
  size_t tag = dupes.size() == 8 ? static_cast<unsigned char>(dupes[0]) : 9;
  bool shifted = dupes.size() == 8 && dupes.substr(4) == before.substr(0, 4);
  return tag < kTags.size() && shifted ? tag : kTags.size();
}

struct InPlaceRow {
  const char* name;
  size_t taggedSize;
  bool toFile;  // standard output a regular file, else a pipe
  bool mayCut;  // a cut output, told, is allowed
};

class FilterInPlaceE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeCompiledLibrary(kTags));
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

// Whether @a result is the message tagged (exit 0, the tag recorded in
// front), the input as it came (nothing recorded), or, where @a mayCut, a
// cut that a non-zero code and standard error tell of; *cut says which.
bool IsAllowed(const ProgramResult& result, const std::string& input,
               const std::string& dupesBefore, bool mayCut, bool* cut,
               std::string* why) {
  std::string dupes = ReadFileBytes(kDupeFile);
  *cut = false;
  if (result.exitCode == 0) {
    size_t tag = TagRecorded(dupes, dupesBefore);
    *why = "exit 0 without the tag recorded";
    if (tag == kTags.size()) return false;
    *why = "exit 0 without the tagged message, or the file not read out";
    return result.output == TaggedWith(input, tag);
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

TEST_F(FilterInPlaceE2eTest, AFailedReadGivesTheWholeMessageWhereItCan) {
  const InPlaceRow kRows[] = {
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
  for (const InPlaceRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string input = MessageTaggedTo(row.taggedSize);
    WriteFileBytes("input", input);
    int runs = 0;
    int failures = 0;
    int cuts = 0;
    for (int n = 0; n < 1000; ++n) {
      std::string dupesBefore = ReadFileBytes(kDupeFile);
      ProgramResult result = RunOnFile(row.toFile, n);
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
    EXPECT_GT(runs, 5);
  }
}

// Rewrites the file @a name in place, over and over, with @a first and
// @a second in turn (of one size), until killed.
[[noreturn]] void RewriteForEver(const std::string& name,
                                 const std::string& first,
                                 const std::string& second) {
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
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) RewriteForEver("input", first, second);
  int runs = 0;
  int failures = 0;
  int told = 0;
  for (int i = 0; i < 30; ++i) {
    std::string dupesBefore = ReadFileBytes(kDupeFile);
    ProgramResult result = RunOnFile(false, 0);
    ++runs;
    std::string dupes = ReadFileBytes(kDupeFile);
    std::string why;
    if (result.exitCode == 0) {
      size_t tag = TagRecorded(dupes, dupesBefore);
      bool whole =
          tag < kTags.size() && (result.output == TaggedWith(first, tag) ||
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
