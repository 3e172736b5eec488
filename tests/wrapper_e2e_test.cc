// The scripts that fit JQT into a mail setup, run as a mail client runs
// them: jqt-edit as the editor of a message that lies elsewhere, and
// jqt-import on fortune files and plain lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

std::string Script(const std::string& name) {
  return SourceDir() + "/scripts/" + name;
}

// PATH with the built JQT first, as an installed one would be found.
std::string PathWithJqt() {
  std::string jqt = JqtPath();
  const char* path = getenv("PATH");
  return "PATH=" + jqt.substr(0, jqt.rfind('/')) + ":" + (path ? path : "");
}

class JqtEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("lib", 0755);
    WriteFileBytes("lib/JQT.SRC", CrLfLines({"Only tag.", "*"}));
    ASSERT_EQ(RunProgram(JqtCompPath(), {"lib/"}, dir_.path(), "", "").exitCode,
              0);
    // The "editor" adds the marker line, as a user would.
    WriteFileBytes("editor",
                   "#!/bin/sh\nprintf '#JQT\\r\\nBye.\\r\\n' >> \"$1\"\n");
    chmod("editor", 0755);
    editor_ = "EDITOR=" + dir_.path() + "/editor";
  }

  ProgramResult RunEdit(const std::vector<std::string>& arguments,
                        std::vector<std::string> environment) {
    ProgramRun run;
    run.program = "sh";
    run.arguments = {Script("jqt-edit")};
    run.arguments.insert(run.arguments.end(), arguments.begin(),
                         arguments.end());
    run.directory = dir_.path();
    environment.push_back(PathWithJqt());
    environment.push_back("VISUAL=");
    run.environment = environment;
    return RunProgram(run);
  }

  ScopedTempDir dir_;
  std::string editor_;
};

TEST_F(JqtEditTest, TagsAMessageInAnotherDirectoryOrFileSystem) {
  char shm[] = "/dev/shm/jqt-edit-XXXXXX";
  ASSERT_NE(mkdtemp(shm), nullptr);
  std::string other = shm;
  mkdir("mail", 0755);
  struct Case {
    std::string message;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  };
  const Case kCases[] = {
      {"mail/msg", {"-Q", "-P", "lib", "mail/msg"}, {}},
      {"mail/Quick msg", {"-Plib", "-Q", "mail/Quick msg"}, {}},
      {other + "/mutt-1000-1",
       {"-Q", other + "/mutt-1000-1"},
       {"JQT_LIBRARY=" + dir_.path() + "/lib"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    WriteFileBytes(c.message, "Hello,\r\n");
    std::vector<std::string> environment = c.environment;
    environment.push_back(editor_);
    ProgramResult result = RunEdit(c.arguments, environment);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(ReadFileBytes(c.message),
              CrLfLines({"Hello,", "JQT Only tag.", "Bye."}));
    // Nothing is left behind, here or beside the message.
    EXPECT_EQ(ListDirectory("."),
              (std::vector<std::string>{"editor", "lib", "mail"}));
    std::string beside = c.message.substr(0, c.message.rfind('/') + 1);
    EXPECT_FALSE(PathExists(beside + "JQT.!!!"));
    EXPECT_FALSE(PathExists(beside + "A11111.222"));
  }
  std::remove((other + "/mutt-1000-1").c_str());
  rmdir(shm);
}

TEST_F(JqtEditTest, AnAbortLeavesNothingBesideTheMessage) {
  mkdir("mail", 0755);
  WriteFileBytes("mail/msg", "Hello,\r\n");
  // No keys: the end of input is Esc.
  ProgramResult result = RunEdit({"-P", "lib", "mail/msg"}, {editor_});
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(ReadFileBytes("mail/msg"), "Hello,\r\n#JQT\r\nBye.\r\n");
  EXPECT_EQ(ListDirectory("mail"), std::vector<std::string>{"msg"});
  // A scratch file that was there before is not the wrapper's to remove.
  WriteFileBytes("mail/JQT.!!!", "");
  result = RunEdit({"-P", "lib", "mail/msg"}, {editor_});
  EXPECT_TRUE(PathExists("mail/JQT.!!!"));
}

TEST_F(JqtEditTest, AFailingEditorLeavesTheMessageUntagged) {
  WriteFileBytes("msg", "Hello,\r\n#JQT\r\n");
  ProgramResult result =
      RunEdit({"-P", "lib", "msg"}, {"EDITOR=sh -c 'exit 3' editor"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(ReadFileBytes("msg"), "Hello,\r\n#JQT\r\n");
}

TEST_F(JqtEditTest, EndsWithTheCodeOfJqt) {
  WriteFileBytes("msg", "Hello,\r\n");
  // No library there: JQT lists the missing files and ends with 4.
  ProgramResult result = RunEdit({"-P", "nowhere", "msg"}, {editor_});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  EXPECT_EQ(ReadFileBytes("msg"), "Hello,\r\n#JQT\r\nBye.\r\n");
}

// Tags in the source, one string per tag (its lines joined by "\n").
std::vector<std::string> TagsOf(const std::string& source) {
  std::vector<std::string> tags;
  std::string tag;
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find("\r\n", at);
    std::string line = source.substr(at, end - at);
    at = end + 2;
    if (line.starts_with("*")) {
      tags.push_back(tag);
      tag.clear();
    } else {
      tag += (tag.empty() ? "" : "\n") + line;
    }
  }
  EXPECT_EQ(tag, "") << "text after the last separator";
  return tags;
}

TEST(JqtImportTest, TurnsFortunesAndListsIntoTags) {
  struct Case {
    const char* name;
    std::string option;
    std::string input;
    std::vector<std::string> tags;
  };
  const Case kCases[] = {
      {"fortunes",
       "-f",
       "One.\n%\nTwo\n  lines.\n%\n%\n\nThree.\n\n%\n",
       {"One.", "Two\n  lines.", "Three."}},
      {"fortunes with an empty line inside a tag",
       "",
       "Q: Why?\n\nA: Because.\n%\nNext.",
       {"Q: Why?\n\nA: Because.", "Next."}},
      {"fortunes with CR LF", "", "One.\r\n%\r\nTwo.\r\n", {"One.", "Two."}},
      {"paragraphs",
       "-p",
       "\n\nFirst\nsecond line\n\n \nThird.\n",
       {"First\nsecond line", "Third."}},
      {"paragraphs found without an option", "", "A.\n\nB.\n", {"A.", "B."}},
      {"a star line kept in its tag",
       "",
       "Rate it\n*****\n%\nok\n",
       {"Rate it\n *****", "ok"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::vector<std::string> arguments = {Script("jqt-import")};
    if (!c.option.empty()) arguments.push_back(c.option);
    ProgramResult result = RunProgram("sh", arguments, dir.path(), c.input, "");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(TagsOf(result.output), c.tags) << result.output;
    // JQTComp finds the same tags: one index record per separator line.
    WriteFileBytes("JQT.SRC", result.output);
    ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir.path(), "", "").exitCode, 0);
    EXPECT_EQ(ReadFileBytes("JQT.TAG").size(), 4 * c.tags.size());
  }
}

TEST(JqtImportTest, WarnsOfLinesJqtCannotShowWhole) {
  ScopedTempDir dir;
  WriteFileBytes("in", std::string(300, 'x') + "\n%\nend\x1a of it\n");
  ProgramResult result =
      RunProgram("sh", {Script("jqt-import"), "in"}, dir.path(), "", "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(TagsOf(result.output),
            (std::vector<std::string>{std::string(300, 'x'), "end of it"}));
  EXPECT_NE(result.errors.find("in:1: longer than 255"), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("in:3: Ctrl-Z"), std::string::npos);
}

TEST(HelpE2eTest, EachProgramAnswersALoneRequestAndTouchesNothing) {
  struct Case {
    std::string program;
    std::string argument;
    std::string begins;
  };
  const Case kCases[] = {
      {JqtPath(), "--help", "Usage: JQT "},
      {JqtPath(), "-h", "Usage: JQT "},
      {JqtPath(), "/?", "Usage: JQT "},
      {JqtPath(), "--version", "JQT Tagline System 1.0\n"},
      {JqtCompPath(), "--help", "Usage: JQTComp "},
      {JqtCompPath(), "--version", "JQT Tagline System 1.0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program + " " + c.argument);
    ScopedTempDir dir;
    ProgramResult result = RunProgram(c.program, {c.argument}, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.starts_with(c.begins)) << result.output;
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(ListDirectory(".").empty());
  }
}

}  // namespace
}  // namespace jqt
