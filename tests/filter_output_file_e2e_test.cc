// Filter mode with standard output a file that already holds something:
// the message's own file ("JQT Q - < msg >> msg", "- < msg 1<> msg"), and
// a mailbox the tagged message is added to ("- < draft >> mbox"). Whatever
// the run does, what the file held before it stays, the run ends, and the
// message goes in whole, tagged or as it came.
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

const std::vector<std::string> kTags = {"Tag 0.", "Tag 1.", "Tag 2."};
constexpr const char* kDupeFile = "lib/JQTDUPES.0";

// A message of at least @a size bytes of numbered lines, begun with the
// marker where @a marked.
std::string MessageOf(size_t size, bool marked) {
  std::string message = marked ? "#JQT\n" : "";
  for (int i = 0; message.size() < size; ++i) {
    message += "line " + std::to_string(1000000 + i) + "\n";
  }
  return message;
}

// Whether @a output is @a input with one of the tags in place of its
// marker line.
bool IsTaggedForm(const std::string& output, const std::string& input) {
  for (const std::string& tag : kTags) {
    std::string tagged = input;
    if (output == tagged.replace(0, 5, "JQT " + tag + "\n")) return true;
  }
  return false;
}

class FilterOutputFileE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeCompiledLibrary(kTags));
    mkdir("tmp", 0700);
  }

  // Runs "JQT P=lib Q -" by sh with @a redirections, the size of any file
  // it writes bounded (a run that grew a file without end would fill the
  // disk) and the run itself bounded in time; @a fault, where given,
  // fails one read or write of a file in the test's directory.
  ProgramResult RunFilter(const std::string& redirections,
                          const std::string& fault = "") {
    ProgramRun run;
    run.program = "sh";
    run.arguments = {
        "-c",
        "ulimit -f 65536; exec timeout 60 \"$0\" \"$@\" " + redirections,
        JqtPath(),
        "P=lib",
        "Q",
        "-"};
    run.directory = dir_.path();
    run.environment = {"TMPDIR=" + dir_.path() + "/tmp"};
    if (!fault.empty()) {
      run.fakeTime = "";  // preloaded here, with the fault library
      run.environment.insert(
          run.environment.end(),
          {"LD_PRELOAD=" + LibFaketimePath() + " " + JQT_IO_FAULT_PATH,
           std::string("FAKETIME=") + kFixedTime, "JQT_IO_FAULT=" + fault,
           "JQT_IO_FAULT_DIR=" + dir_.path()});
    }
    return RunProgram(run);
  }

  ScopedTempDir dir_;
};

struct SameFileRow {
  const char* name;
  const char* redirections;
  bool appends;  // the output goes after the message, else over it
  size_t size;
  bool marked;
  const char* fault;  // a read or write that fails, or none
};

// Standard input and standard output the same file: what the run writes
// must never become input it reads on, so the run ends, and the file holds
// the message and then its tagged form or the message again (appended),
// or either of them alone (written over it from its start); with nothing
// failing, the tagged form.
TEST_F(FilterOutputFileE2eTest, TheMessagesOwnFileAsOutputEndsWithItWhole) {
  const size_t kLarge = kHeldOutputBound + 300000;
  const SameFileRow kRows[] = {
      {"appended, short", "<msg >>msg", true, 2000, true, ""},
      {"appended, past the bound", "<msg >>msg", true, kLarge, true, ""},
      {"appended, no marker, short", "<msg >>msg", true, 2000, false, ""},
      {"appended, no marker, past the bound", "<msg >>msg", true, kLarge, false,
       ""},
      {"appended, the spool failing", "<msg >>msg", true, kLarge, true,
       "write 1"},
      {"appended, a late read failing", "<msg >>msg", true, kLarge, true,
       "read 24"},
      {"written over, short", "<msg 1<>msg", false, 2000, true, ""},
      {"written over, past the bound", "<msg 1<>msg", false, kLarge, true, ""},
      {"written over, no marker, past the bound", "<msg 1<>msg", false, kLarge,
       false, ""},
      {"written over, the spool failing", "<msg 1<>msg", false, kLarge, true,
       "write 1"},
      {"written over, a late read failing", "<msg 1<>msg", false, kLarge, true,
       "read 24"},
  };
  for (const SameFileRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string input = MessageOf(row.size, row.marked);
    WriteFileBytes("msg", input);
    ProgramResult result = RunFilter(row.redirections, row.fault);
    std::string after = ReadFileBytes("msg");
    std::string out = after;
    if (row.appends) {
      if (after.compare(0, input.size(), input) != 0) {
        ADD_FAILURE() << "the message itself changed: " << after.size()
                      << " bytes where " << input.size() << " were\n"
                      << result.errors;
        continue;
      }
      out = after.substr(input.size());
    }
    bool tagged = row.marked && IsTaggedForm(out, input);
    EXPECT_TRUE(out == input || tagged)
        << out.size() << " bytes out of a " << input.size() << "-byte message\n"
        << result.errors;
    if (row.fault[0] == '\0') {
      EXPECT_EQ(result.exitCode, 0) << result.errors;
      EXPECT_EQ(tagged, row.marked);
    } else {
      EXPECT_NE(result.errors.find("io fault injected"), std::string::npos);
    }
  }
}

// A message added to a mailbox that fails part way, after part of it is
// out (a read of the message failing at every point in turn): the mailbox
// keeps every byte it held, followed by the message, tagged or as it came.
TEST_F(FilterOutputFileE2eTest, AFailedRunKeepsWhatAnAppendedOutputHeld) {
  const std::string kOldMail = "From old\nan earlier message\n";
  const std::string input = MessageOf(kHeldOutputBound + 300000, true);
  WriteFileBytes("draft", input);
  int runs = 0;
  int failures = 0;
  for (int n = 1; n < 1000; ++n) {
    WriteFileBytes("mbox", kOldMail);
    std::string dupesBefore = ReadFileBytes(kDupeFile);
    ProgramResult result =
        RunFilter("<draft >>mbox", "read " + std::to_string(n));
    if (result.errors.find("io fault injected") == std::string::npos) break;
    ++runs;
    std::string mbox = ReadFileBytes("mbox");
    std::string why;
    if (mbox.compare(0, kOldMail.size(), kOldMail) != 0) {
      why = "the mailbox lost what it held";
    } else if (result.exitCode == 0) {
      if (!IsTaggedForm(mbox.substr(kOldMail.size()), input)) {
        why = "exit 0 without the tagged message after the old mail";
      }
    } else if (ReadFileBytes(kDupeFile) != dupesBefore) {
      why = "a tag recorded with exit " + std::to_string(result.exitCode);
    } else if (mbox.substr(kOldMail.size()) != input) {
      why = "exit " + std::to_string(result.exitCode) +
            " without the message as it came after the old mail";
    }
    if (!why.empty()) {
      ++failures;
      ADD_FAILURE() << "read " << n << ": " << why << " (" << mbox.size()
                    << " bytes)\n"
                    << result.errors;
    }
  }
  std::printf("[ row      ] appended to a mailbox: %d runs, %d failures\n",
              runs, failures);
  EXPECT_GT(runs, 5);
}

}  // namespace
}  // namespace jqt
