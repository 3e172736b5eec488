// What the programs tell on standard error, beside a console output that
// stays as it always was: the file and the system's reason for every
// failure, the compiler's summary and warnings, and a line whenever the
// inserter leaves the message as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// What becomes of the dupe file JQTComp made before the run.
enum class Dupes { kAsMade, kReadOnly, kEmptied };

struct DiagnosticRow {
  const char* name;
  std::string source;  // JQT.SRC, compiled before the run unless empty
  std::string message;
  Dupes dupes;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  int exitCode;
  std::string errors;  // all of it; for a filter run, how it ends
  std::string after;   // the message after the run; "" when untouched
};

TEST(DiagnosticsE2eTest, EachEndSaysWhatHappened) {
  const std::string kLibrary =
      CrLfLines({"One.", "*", "Two.", "*", "Three.", "*", "Four.", "*"});
  const std::string kMessage = CrLfLines({"Hi,", "#JQT", "Bye."});
  // Line ends and a Ctrl-Z that a message file written back would lose.
  const std::string kTaggedAlready = "JQT Old.\r#JQT\r\n\x1a rest";
  const std::string kAborted = "Hi,\r#JQT\nBye.\x1a rest";
  const DiagnosticRow kRows[] = {
      {"a compile",
       "",
       "",
       Dupes::kAsMade,
       JqtCompPath(),
       {},
       "",
       0,
       "JQTComp: compiled 4 tags from ./JQT.SRC, list length 1 in "
       "./JQTDUPES.1\n",
       ""},
      {"a library path without its separator",
       "",
       "",
       Dupes::kAsMade,
       JqtCompPath(),
       {"lib"},
       "",
       2,
       "JQTComp: libJQT.SRC: No such file or directory (a library path needs "
       "its trailing / or \\: lib/ names the directory lib)\n",
       ""},
      {"already tagged",
       kLibrary,
       kTaggedAlready,
       Dupes::kAsMade,
       JqtPath(),
       {"Q"},
       "",
       0,
       "JQT: ./JQT.IN: already tagged, left as it was\n",
       ""},
      {"no marker",
       kLibrary,
       "Hi.\rthere\x1a rest",
       Dupes::kAsMade,
       JqtPath(),
       {"Q"},
       "",
       0,
       "JQT: ./JQT.IN: no #JQT marker line, written back without a tag\n",
       "Hi.\r\nthere\r\n"},
      {"no marker, filter mode",
       kLibrary,
       "",
       Dupes::kAsMade,
       JqtPath(),
       {"Q", "-"},
       "Hi.\rthere\x1a rest",
       0,
       "JQT Four.\nJQT: -: no #JQT marker line, left as it "
       "was\n",
       ""},
      {"Esc",
       kLibrary,
       kAborted,
       Dupes::kAsMade,
       JqtPath(),
       {},
       "\x1b",
       0,
       "JQT: ./JQT.IN: aborted, left as it was\n",
       ""},
      {"a read-only dupe file",
       kLibrary,
       kMessage,
       Dupes::kReadOnly,
       JqtPath(),
       {"Q"},
       "",
       5,
       "JQT: ./JQTDUPES.1: Read-only file\n",
       ""},
      {"a short dupe file",
       kLibrary,
       kMessage,
       Dupes::kEmptied,
       JqtPath(),
       {"Q"},
       "",
       100,
       "JQT: ./JQTDUPES.1: ends before the records it should hold (a short or "
       "damaged file; JQTComp makes the library's files anew)\n",
       ""},
  };
  for (const DiagnosticRow& row : kRows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir dir;
    if (row.program == JqtCompPath() && row.arguments.empty()) {
      WriteFileBytes("JQT.SRC", kLibrary);
    }
    if (!row.source.empty()) {
      WriteFileBytes("JQT.SRC", row.source);
      ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir.path(), "", "").exitCode, 0);
    }
    struct stat before = {};
    if (!row.message.empty()) {
      WriteFileBytes("JQT.IN", row.message);
      ASSERT_EQ(stat("JQT.IN", &before), 0);
    }
    if (row.dupes == Dupes::kReadOnly) SetReadOnly("JQTDUPES.1", true);
    if (row.dupes == Dupes::kEmptied) WriteFileBytes("JQTDUPES.1", "");
    bool filter = !row.arguments.empty() && row.arguments.back() == "-";
    ProgramRun run;
    // A filter run with no terminal to read keys from.
    run.program = filter ? "setsid" : row.program;
    run.arguments = row.arguments;
    if (filter) run.arguments.insert(run.arguments.begin(), row.program);
    run.directory = dir.path();
    run.input = row.keys;
    // No state directory: a read-only dupe file has no user's own file to
    // give way to, and fails as it always did.
    run.environment = {"HOME=", "XDG_STATE_HOME="};
    ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
    if (filter) {
      EXPECT_TRUE(result.errors.ends_with(row.errors)) << result.errors;
      EXPECT_EQ(result.output, row.keys);
    } else {
      EXPECT_EQ(result.errors, row.errors);
    }
    if (row.message.empty()) continue;
    if (row.after.empty()) {
      // Not written at all: the same bytes in the same file.
      EXPECT_EQ(ReadFileBytes("JQT.IN"), row.message);
      struct stat after;
      ASSERT_EQ(stat("JQT.IN", &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    } else {
      EXPECT_EQ(ReadFileBytes("JQT.IN"), row.after);
    }
  }
}

// JQTComp's lines name the files as the file system has them, the same
// way as its failure lines: the letter case found on disk, "/" between the
// parts, and the dupe file as made, its name cut to 8.3.
TEST(DiagnosticsE2eTest, TheCompilerNamesFilesAsTheyAre) {
  std::string fourTags =
      CrLfLines({"One.", "*", "Two.", "*", "Three.", "*", "Four.", "*"});
  std::string manyTags;
  for (int i = 0; i < 2000; ++i) manyTags += CrLfLines({"Tag.", "*"});
  struct Case {
    const char* name;
    std::string source;  // where the source is put, below "Tags"
    std::string text;
    std::vector<std::string> arguments;
    std::string errors;
  };
  const Case kCases[] = {
      {"the current directory",
       "JQT.SRC",
       fourTags,
       {},
       "JQTComp: compiled 4 tags from ./JQT.SRC, list length 1 in "
       "./JQTDUPES.1\n"},
      {"a directory and a source in lower case",
       "Tags/jqt.src",
       fourTags,
       {"tags/"},
       "JQTComp: compiled 4 tags from Tags/jqt.src, list length 1 in "
       "Tags/JQTDUPES.1\n"},
      {"a list length of four digits",
       "Tags/JQT.SRC",
       manyTags,
       {"TAGS\\", "1997"},
       "JQTComp: compiled 2000 tags from Tags/JQT.SRC, list length 1997 in "
       "Tags/JQTDUPES.199\n"},
      {"a library path without its separator",
       "Tags/JQT.SRC",
       fourTags,
       {"tags"},
       "JQTComp: tagsJQT.SRC: No such file or directory (a library path needs "
       "its trailing / or \\: Tags/ names the directory Tags)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    mkdir("Tags", 0755);
    WriteFileBytes(c.source, c.text);
    ProgramResult result = RunProgram(JqtCompPath(), c.arguments, dir.path());
    EXPECT_EQ(result.errors, c.errors);
    if (c.arguments.size() == 2) {
      EXPECT_TRUE(PathExists("Tags/JQTDUPES.199"));
    }
  }
}

// A run that cannot begin names each file it did not find on standard
// error, as the file system has it, with the reason and what helps, while
// the console shows the list as it always did.
TEST(DiagnosticsE2eTest, FilesNotFoundAreNamedWithTheirReason) {
  struct Case {
    const char* name;
    bool compiled;     // the library's source compiled before the run
    bool sourceThere;  // JQT.SRC in the current directory
    std::string program;
    std::vector<std::string> arguments;
    int exitCode;
    std::string errors;
    std::string consoleLine;  // a line the console still shows
  };
  const Case kCases[] = {
      {"no library",
       false,
       false,
       JqtPath(),
       {"Q", "P=/nonexistent/jqt-lib/", "F=JQT.IN"},
       4,
       "JQT: /nonexistent/jqt-lib/JQT.TAG: No such file or directory\n"
       "JQT: /nonexistent/jqt-lib/JQT.SRC: No such file or directory\n",
       "/nonexistent/jqt-lib/\\JQT.TAG\n"},
      {"a source never compiled",
       false,
       true,
       JqtPath(),
       {"Q"},
       4,
       "JQT: ./JQT.TAG: No such file or directory (run JQTComp to make it)\n",
       ".\\JQT.TAG\n"},
      {"no message",
       true,
       true,
       JqtPath(),
       {"Q", "F=gone.txt"},
       4,
       "JQT: gone.txt: No such file or directory\n",
       "gone.txt\n"},
      {"a directory for a message",
       true,
       true,
       JqtPath(),
       {"Q", "F=Tags"},
       4,
       "JQT: Tags: Is a directory\n",
       "Tags\n"},
      {"a work file for a message",
       true,
       true,
       JqtPath(),
       {"Q", "F=A11111.222"},
       1,
       "JQT: A11111.222 is a work file of JQT!\n",
       "A11111.222 is a work file of JQT!"},
      {"a compile of a library that is not there",
       false,
       false,
       JqtCompPath(),
       {"/nonexistent/jqt-lib/"},
       3,
       "JQTComp: /nonexistent/jqt-lib/JQT.SRC: No such file or directory\n",
       "Runtime error 003"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    mkdir("Tags", 0755);
    WriteFileBytes("JQT.IN", CrLfLines({"Hi,", "#JQT"}));
    WriteFileBytes("A11111.222", CrLfLines({"Hi,", "#JQT"}));
    if (c.sourceThere) WriteFileBytes("JQT.SRC", CrLfLines({"One.", "*"}));
    if (c.compiled) {
      ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir.path(), "", "").exitCode, 0);
    }
    ProgramResult result = RunProgram(c.program, c.arguments, dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_NE(result.output.find(c.consoleLine), std::string::npos)
        << result.output;
    EXPECT_EQ(ReadFileBytes("JQT.IN"), CrLfLines({"Hi,", "#JQT"}));
  }
}

// The backup of the old message is made in the current directory, which
// cannot be on another file system: the failure says so, and what helps.
TEST(DiagnosticsE2eTest, AMessageOnAnotherFileSystemGetsAHint) {
  ScopedTempDir dir;
  WriteFileBytes("JQT.SRC", CrLfLines({"One.", "*"}));
  ASSERT_EQ(RunProgram(JqtCompPath(), {}, dir.path(), "", "").exitCode, 0);
  char other[] = "/dev/shm/jqt-diagnostics-XXXXXX";
  ASSERT_NE(mkdtemp(other), nullptr);
  std::string message = std::string(other) + "/msg";
  WriteFileBytes(message, CrLfLines({"Hi,", "#JQT"}));
  ProgramResult result = RunProgram(JqtPath(), {"Q", message}, dir.path());
  EXPECT_EQ(result.exitCode, 17);
  EXPECT_EQ(result.errors,
            "JQT: A11111.222: Invalid cross-device link\n"
            "JQT: " +
                message +
                ": on another file system than the current directory, where "
                "the backup A11111.222 is made: jqt-edit, or filter mode (JQT "
                "... - < message > tagged), tags it from anywhere\n");
  EXPECT_EQ(ReadFileBytes(message), CrLfLines({"Hi,", "#JQT"}));
  std::remove(message.c_str());
  // The run locked the message's directory, and a lock file stays.
  std::remove((std::string(other) + "/JQT.LCK").c_str());
  EXPECT_EQ(rmdir(other), 0) << "left in " << other;
}

}  // namespace
}  // namespace jqt
