// JQT as a filter, "JQT ... -", run as an editor or a signature command
// runs it: the message on standard input, the result on standard output,
// no terminal. Whatever happens, standard output is the whole message,
// tagged or as it came, and the dupe list records exactly the tags that
// went out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

const std::vector<std::string> kTags = {"Tag zero.", "Tag one.", "Tag two.",
                                        "Tag three.", "Tag four."};
// Five separator lines give a list of two.
constexpr const char* kDupeFile = "JQTDUPES.2";
constexpr const char* kHeaderDupeFile = "JQHDUPES.2";

enum class Result {
  kTagged,     // the message with the tag (@ in the expected text)
  kUnchanged,  // the input, byte for byte
  kTagAlone,   // the tag itself, LF line ends
};

struct FilterRow {
  const char* name;
  std::vector<std::string> options;  // before the "-"
  std::string input;
  Result result;
  std::string expected = "";  // for kTagged and kTagAlone
  int exitCode = 0;
};

class FilterE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> jqt, jqh;
    for (const std::string& tag : kTags) {
      jqt.insert(jqt.end(), {tag, "*"});
      jqh.insert(jqh.end(), {"X-Header: " + tag, "*"});
    }
    mkdir("lib", 0755);
    WriteFileBytes("lib/JQT.SRC", CrLfLines(jqt));
    WriteFileBytes("lib/JQH.SRC", CrLfLines(jqh));
    ASSERT_EQ(RunProgram(JqtCompPath(), {"lib/"}, dir_.path(), "", "").exitCode,
              0);
    ASSERT_EQ(
        RunProgram(JqtCompPath(), {"H", "lib/"}, dir_.path(), "", "").exitCode,
        0);
    mkdir("tmp", 0700);
  }

  // JQT with no controlling terminal, its work directory under tmp/.
  ProgramResult RunFilter(const std::vector<std::string>& options,
                          const std::string& input, size_t outputLimit = -1) {
    ProgramRun run;
    run.program = "setsid";
    run.arguments = {JqtPath(), "P=lib"};
    run.arguments.insert(run.arguments.end(), options.begin(), options.end());
    run.arguments.push_back("-");
    run.directory = dir_.path();
    run.input = input;
    run.environment = {"TMPDIR=" + dir_.path() + "/tmp"};
    run.outputLimit = outputLimit;
    return RunProgram(run);
  }

  ScopedTempDir dir_;
};

std::string ReplaceAt(std::string text, const std::string& tag) {
  size_t at = text.find('@');
  if (at != std::string::npos) text.replace(at, 1, tag);
  return text;
}

TEST_F(FilterE2eTest, OutputIsAlwaysTheWholeMessage) {
  using namespace std::string_literals;
  const std::string binary = "a\0b\n#JQT\n\xff\0 tail\n"s;
  const FilterRow kRows[] = {
      {"standard, LF",
       {"Q"},
       "Hello\n#JQT John\nBye\n",
       Result::kTagged,
       "Hello\nJQT @\nBye\n"},
      {"standard, CR LF",
       {"Q"},
       "Hello\r\n#JQT\r\nBye\r\n",
       Result::kTagged,
       "Hello\r\nJQT @\r\nBye\r\n"},
      {"extended drops the three lines below the marker",
       {"Q", "E"},
       "Hi\n#JQT Ann Lee\nMon\nBob Ray\nLunch\nBye\n",
       Result::kTagged,
       "Hi\nJQT @\nBye\n"},
      {"header mode",
       {"Q", "H"},
       "From: me\n#JQH\n\nBody\n",
       Result::kTagged,
       "From: me\nX-Header: @\n\nBody\n"},
      {"a signature: the marker alone",
       {"Q"},
       "#JQT\n",
       Result::kTagged,
       "JQT @\n"},
      {"binary, NUL bytes",
       {"Q"},
       binary,
       Result::kTagged,
       "a\0b\nJQT @\n\xff\0 tail\n"s},
      {"no terminal: as Esc", {}, "Hello\n#JQT\nBye\n", Result::kUnchanged},
      {"already tagged", {"Q"}, "JQT Old tag.\n#JQT\n", Result::kUnchanged},
      {"no marker, no last line end",
       {"Q"},
       "Hello\r\nBye",
       Result::kUnchanged},
      {"empty input", {"Q"}, "", Result::kUnchanged},
      {"a missing library",
       {"Q", "P=nowhere/"},
       "Hi\n#JQT\n",
       Result::kUnchanged,
       "",
       4},
      {"output only: the tag, input not read",
       {"Q", "O"},
       "Hi\n#JQT\n",
       Result::kTagAlone,
       "JQT @\n"},
  };
  for (const FilterRow& row : kRows) {
    SCOPED_TRACE(row.name);
    bool header = std::find(row.options.begin(), row.options.end(), "H") !=
                  row.options.end();
    std::string dupes =
        std::string("lib/") + (header ? kHeaderDupeFile : kDupeFile);
    std::string dupesBefore = ReadFileBytes(dupes);
    ProgramResult result = RunFilter(row.options, row.input);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.errors;
    std::string dupesAfter = ReadFileBytes(dupes);
    switch (row.result) {
      case Result::kTagged: {
        // The tag that went out is the one recorded, in front.
        ASSERT_EQ(dupesAfter.size(), 8u);
        EXPECT_EQ(dupesAfter.substr(4), dupesBefore.substr(0, 4));
        size_t tag = static_cast<unsigned char>(dupesAfter[0]);
        ASSERT_LT(tag, kTags.size());
        EXPECT_EQ(result.output, ReplaceAt(row.expected, kTags[tag]));
        break;
      }
      case Result::kUnchanged:
        EXPECT_EQ(result.output, row.input);
        EXPECT_EQ(dupesAfter, dupesBefore);
        break;
      case Result::kTagAlone: {
        EXPECT_EQ(dupesAfter, dupesBefore);
        std::string shown = result.output.substr(4, result.output.size() - 5);
        EXPECT_NE(std::find(kTags.begin(), kTags.end(), shown), kTags.end())
            << result.output;
        EXPECT_EQ(result.output, ReplaceAt(row.expected, shown));
        break;
      }
    }
    // The console went to standard error, without the progress lines that
    // would fill an editor's screen; nothing was made here, and the work
    // directory is gone.
    EXPECT_EQ(result.errors.find("JQT Tagline System"), std::string::npos);
    EXPECT_EQ(result.errors.find("Dupes Loaded."), std::string::npos);
    EXPECT_EQ(ListDirectory("."), (std::vector<std::string>{"lib", "tmp"}));
    EXPECT_TRUE(ListFilterLeftovers("tmp").empty());
  }
}

TEST_F(FilterE2eTest, AConsoleSentToTheOutputStaysOutOfTheMessage) {
  // As an editor's filter command runs it: "JQT Q - >out 2>&1".
  ProgramRun run;
  run.program = "setsid";
  run.arguments = {JqtPath(), "P=lib", "Q", "-"};
  run.directory = dir_.path();
  run.input = "Hi\n#JQT\n";
  run.environment = {"TMPDIR=" + dir_.path() + "/tmp"};
  run.errorsToOutput = true;
  ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.exitCode, 0);
  size_t tag = static_cast<unsigned char>(
      ReadFileBytes("lib/" + std::string(kDupeFile))[0]);
  ASSERT_LT(tag, kTags.size());
  EXPECT_EQ(result.output, "Hi\nJQT " + kTags[tag] + "\n");
}

TEST_F(FilterE2eTest, AReaderThatGoesAwayRecordsNothing) {
  // More than a pipe holds, so that the writes meet the closed end.
  std::string input = "#JQT\n" + std::string(1 << 20, 'x') + "\n";
  std::string dupesBefore = ReadFileBytes("lib/" + std::string(kDupeFile));
  ProgramResult result = RunFilter({"Q"}, input, 1);
  EXPECT_EQ(result.exitCode, 101) << result.errors;
  EXPECT_NE(result.errors.find("JQT: standard output: Broken pipe"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(ReadFileBytes("lib/" + std::string(kDupeFile)), dupesBefore);
  EXPECT_TRUE(ListFilterLeftovers("tmp").empty());
}

TEST_F(FilterE2eTest, AnInputOfManyMegabytesPassesWhole) {
  std::string body;
  for (int i = 0; body.size() < (24u << 20); ++i) {
    body += "line " + std::to_string(i) + "\n";
  }
  std::string input = "Hi\n#JQT\n" + body;
  ProgramResult result = RunFilter({"Q"}, input);
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  size_t tag = static_cast<unsigned char>(
      ReadFileBytes("lib/" + std::string(kDupeFile))[0]);
  ASSERT_LT(tag, kTags.size());
  EXPECT_TRUE(result.output == "Hi\nJQT " + kTags[tag] + "\n" + body);
}

}  // namespace
}  // namespace jqt
