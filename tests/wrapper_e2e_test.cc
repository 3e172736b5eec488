// The scripts that fit JQT into a mail setup, run as a mail client runs
// them: jqt-edit as the editor of a message that lies elsewhere, and
// jqt-import on fortune files and plain lists.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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
    MakeLibrary("lib");
    // The "editor" adds the marker line, as a user would. It fails on a
    // name an editor would take for an option or a command.
    WriteFileBytes("editor",
                   "#!/bin/sh\ncase $1 in -*|+*) exit 9 ;; esac\n"
                   "printf '#JQT\\r\\nBye.\\r\\n' >> \"$1\"\n");
    chmod("editor", 0755);
    editor_ = "EDITOR=" + dir_.path() + "/editor";
    mkdir("tmp", 0700);
  }

  void MakeLibrary(const std::string& directory) {
    mkdir(directory.c_str(), 0755);
    WriteFileBytes(directory + "/JQT.SRC", CrLfLines({"Only tag.", "*"}));
    ASSERT_EQ(
        RunProgram(JqtCompPath(), {directory + "/"}, dir_.path(), "", "")
            .exitCode,
        0);
  }

  // jqt-edit as a mail client starts it, with no controlling terminal (so
  // JQT takes the end of its keys for Esc) and JQT's work directory under
  // tmp/. A run that waits is ended after a while.
  ProgramResult RunEdit(const std::vector<std::string>& arguments,
                        std::vector<std::string> environment) {
    ProgramRun run;
    run.program = "setsid";
    run.arguments = {"timeout", "20", "sh", Script("jqt-edit")};
    run.arguments.insert(run.arguments.end(), arguments.begin(),
                         arguments.end());
    run.directory = dir_.path();
    environment.push_back(PathWithJqt());
    environment.push_back("VISUAL=");
    environment.push_back("TMPDIR=" + dir_.path() + "/tmp");
    run.environment = environment;
    ProgramResult result = RunProgram(run);
    // JQT's own work directory goes with the run.
    EXPECT_TRUE(ListDirectory("tmp").empty());
    return result;
  }

  ScopedTempDir dir_;
  std::string editor_;
};

const std::string kTagged = CrLfLines({"Hello,", "JQT Only tag.", "Bye."});

// A directory on another file system than the test's, removed with all it
// holds.
class OtherFileSystemDir {
 public:
  OtherFileSystemDir() {
    char pattern[] = "/dev/shm/jqt-edit-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~OtherFileSystemDir() {
    for (const std::string& name : ListDirectory(path_)) {
      std::remove((path_ + "/" + name).c_str());
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(JqtEditTest, TagsAMessageInAnotherDirectoryOrFileSystem) {
  OtherFileSystemDir other;
  ASSERT_FALSE(other.path().empty());
  mkdir("mail", 0755);
  struct Case {
    std::string message;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  };
  const Case kCases[] = {
      {"mail/msg", {"-Q", "-P", "lib", "mail/msg"}, {}},
      {"mail/Quick msg", {"-Plib", "-Q", "mail/Quick msg"}, {}},
      {other.path() + "/mutt-1000-1",
       {"-Q", other.path() + "/mutt-1000-1"},
       {"JQT_LIBRARY=" + dir_.path() + "/lib"}},
      {"-msg", {"-Q", "-P", "lib", "--", "-msg"}, {}},
      {"+10", {"-Q", "-P", "lib", "--", "+10"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    WriteFileBytes(c.message, "Hello,\r\n");
    std::vector<std::string> environment = c.environment;
    environment.push_back(editor_);
    ProgramResult result = RunEdit(c.arguments, environment);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(ReadFileBytes(c.message), kTagged);
    std::remove(c.message.c_str());
    // Nothing is left behind, here or beside the message.
    EXPECT_EQ(ListDirectory("."),
              (std::vector<std::string>{"editor", "lib", "mail", "tmp"}));
    EXPECT_TRUE(ListDirectory("mail").empty());
    EXPECT_TRUE(ListDirectory(other.path()).empty());
  }
}

// The message's directory may be shared with other users, as /tmp is: what
// they plant or lock there neither stops the run nor is touched by it.
TEST_F(JqtEditTest, IgnoresWhatOthersPutBesideTheMessage) {
  mkdir("shared", 0777);
  const std::vector<std::string> kPlanted = {"A11111.222", "JQT.!!!",
                                             "JQTDUPES.1", "JQM00000.TMP"};
  for (const std::string& name : kPlanted) {
    WriteFileBytes("shared/" + name, "theirs\r\n");
    SetReadOnly("shared/" + name, true);
  }
  WriteFileBytes("shared/msg", "Hello,\r\n");
  int lock = open("shared", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  ProgramResult result = RunEdit({"-Q", "-P", "lib", "shared/msg"}, {editor_});
  close(lock);
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(result.errors.find("Waiting"), std::string::npos) << result.errors;
  EXPECT_EQ(ReadFileBytes("shared/msg"), kTagged);
  for (const std::string& name : kPlanted) {
    EXPECT_EQ(ReadFileBytes("shared/" + name), "theirs\r\n") << name;
  }
  EXPECT_EQ(ListDirectory("shared").size(), kPlanted.size() + 1);
}

TEST_F(JqtEditTest, TagsTheFileALinkPointsTo) {
  OtherFileSystemDir other;
  ASSERT_FALSE(other.path().empty());
  mkdir("mail", 0755);
  struct Case {
    const char* name;
    std::string target;  // as the test reads it
    std::string link;    // what the link holds
  };
  const Case kCases[] = {
      {"on another file system", other.path() + "/draft",
       other.path() + "/draft"},
      {"beside the link, named relatively", "mail/draft", "draft"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(c.target, "Hello,\r\n");
    chmod(c.target.c_str(), 0640);
    std::remove("mail/msg");
    ASSERT_EQ(symlink(c.link.c_str(), "mail/msg"), 0);
    ProgramResult result = RunEdit({"-Q", "-P", "lib", "mail/msg"}, {editor_});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(ReadFileBytes(c.target), kTagged);
    struct stat st;
    ASSERT_EQ(lstat("mail/msg", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(c.target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ListDirectory("."),
              (std::vector<std::string>{"editor", "lib", "mail", "tmp"}));
    EXPECT_EQ(ListDirectory(other.path()).size(),
              c.target.starts_with(other.path()) ? 1u : 0u);
    std::remove(c.target.c_str());
  }
}

// JQT takes out the first "p=" and the first "P=" of its P argument: the
// wrapper passes any library path through whole.
TEST_F(JqtEditTest, PassesAnyLibraryPathWhole) {
  const std::vector<std::string> kLibraries = {"p=x", "a P=b", "P=p=",
                                               "f=1", "F=2", "lib p=/P=z"};
  for (const std::string& library : kLibraries) {
    SCOPED_TRACE(library);
    std::string parent = library.substr(0, library.rfind('/') + 1);
    if (!parent.empty()) mkdir(parent.c_str(), 0755);
    MakeLibrary(library);
    WriteFileBytes("msg", "Hello,\r\n");
    ProgramResult result = RunEdit({"-Q", "-P", library, "msg"}, {editor_});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(ReadFileBytes("msg"), kTagged);
  }
}

TEST_F(JqtEditTest, LeavesTheMessageFileAloneWhenNothingIsTagged) {
  mkdir("mail", 0755);
  struct Case {
    const char* name;
    std::string message;
    std::string editor;
    std::vector<std::string> options;
  };
  const Case kCases[] = {
      // No keys: the end of input is Esc.
      {"an abort", "Hello,\r\n", editor_, {}},
      {"no marker", "Hello,\r\nBye.\x1a rest\r", "EDITOR=true", {"-Q"}},
      {"already tagged", "JQT Old.\r\n#JQT\r\n", "EDITOR=true", {"-Q"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("mail/msg", c.message);
    struct stat before;
    ASSERT_EQ(stat("mail/msg", &before), 0);
    std::string edited = ReadFileBytes("mail/msg");
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-P", "lib", "mail/msg"});
    ProgramResult result = RunEdit(arguments, {c.editor});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    struct stat after;
    ASSERT_EQ(stat("mail/msg", &after), 0);
    if (c.editor == "EDITOR=true") {
      EXPECT_EQ(ReadFileBytes("mail/msg"), c.message);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(ListDirectory("mail"), std::vector<std::string>{"msg"});
  }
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
  EXPECT_EQ(ListDirectory("."),
            (std::vector<std::string>{"editor", "lib", "msg", "tmp"}));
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
      // A lone CR ends a line, as it does for JQT and JQTComp.
      {"fortunes with CR line ends",
       "",
       "One.\r%\rTwo\rlines.\r",
       {"One.", "Two\nlines."}},
      {"a star line after a lone CR",
       "",
       "Rate it\r*****\r\n%\nok\r\r\rnext\n",
       {"Rate it\n *****", "ok\n\n\nnext"}},
      {"paragraphs with CR line ends", "-p", "A.\r\rB.\rb.\r", {"A.", "B.\nb."}},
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

// File operands are names, whatever they hold: not awk settings, not
// escapes.
TEST(JqtImportTest, ReadsAnyFileName) {
  ScopedTempDir dir;
  const std::vector<std::string> kNames = {"x=1", "a\\b", "-p"};
  std::vector<std::string> arguments = {Script("jqt-import"), "--"};
  for (const std::string& name : kNames) {
    WriteFileBytes(name, "From " + name + "\n%\n" + std::string(256, 'y'));
    arguments.push_back(name);
  }
  ProgramResult result = RunProgram("sh", arguments, dir.path(), "", "");
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  std::vector<std::string> tags;
  for (const std::string& name : kNames) {
    tags.push_back("From " + name);
    tags.push_back(std::string(256, 'y'));
  }
  EXPECT_EQ(TagsOf(result.output), tags);
  std::string warnings;
  for (const std::string& name : kNames) {
    warnings += "jqt-import: " + name + ":3: longer than 255 bytes, shown cut\n";
  }
  EXPECT_EQ(result.errors, warnings);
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
