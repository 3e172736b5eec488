// A message the merge could not replace ends the run before a tag is
// picked: the user is never asked for a tag that cannot go in, and nothing
// is written, not even the scratch tag file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/other_user.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// Five tags compile to a dupe file named JQTDUPES.2, the name read before and after each run
// below; another number of tags here would change that name.
const std::string kLibrary = CrLfLines(
    {"One.", "*", "Two.", "*", "Three.", "*", "Four.", "*", "Five.", "*"});
const std::string kMessage = CrLfLines({"Hi,", "#JQT", "Bye."});

// Each value settles three things in the loop: the file system that holds the message, the
// message's owner, and the owner and mode of its directory.
enum class Where {
  kOtherFileSystem,      // /dev/shm, the current directory elsewhere
  kNoNewFiles,           // the victim's own directory, mode 0555
  kOthersStickyMessage,  // another user's message in a 1777 directory
};

struct Row {
  const char* name;
  Where where;
  std::string message;
  std::vector<std::string> options;
  int exitCode;
  // Compared with ends_with, so whatever the run prints before this text is not checked.
  std::string consoleEnd;  // how the console ends
};

TEST(ReplaceChecksE2eTest, AMessageThatCannotBeReplacedEndsTheRunFirst) {
  TestUser victim;
  TestUser other;
  SKIP_WITHOUT_TEST_USERS(&other, &victim);
  const std::string kNoMarker = CrLfLines({"Hi,", "Bye."});
  const Row kRows[] = {
      {"another file system",
       Where::kOtherFileSystem,
       kMessage,
       {"Q"},
       17,
       "Dupes Loaded.\nRuntime error 017 at 0006:0038.\n"},
      {"another file system, no marker",
       Where::kOtherFileSystem,
       kNoMarker,
       {"Q"},
       17,
       "#JQT not found!\nRuntime error 017 at 0006:0038.\n"},
      {"a directory that takes no new files",
       Where::kNoNewFiles,
       kMessage,
       {},
       5,
       "Dupes Loaded.\nRuntime error 005 at 0006:0050.\n"},
      {"another user's message in a sticky directory",
       Where::kOthersStickyMessage,
       kMessage,
       {},
       5,
       "Dupes Loaded.\nRuntime error 005 at 0006:0058.\n"},
      // Runs that never reach the merge are not affected.
      {"output only",
       Where::kNoNewFiles,
       kMessage,
       {"Q", "O"},
       0,
       "Tag Written.\n"},
      {"already tagged",
       Where::kOthersStickyMessage,
       CrLfLines({"JQT Old.", "#JQT"}),
       {"Q"},
       0,
       "Dupes Loaded.\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ScopedTempDir dir;
    // Open to everyone because both the compiler and JQT run as the victim and must create their
    // files here.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    WriteFileBytes("JQT.SRC", kLibrary);
    ProgramRun compile;
    compile.program = JqtCompPath();
    compile.directory = dir.path();
    compile.user = victim;
    ASSERT_EQ(RunProgram(compile).exitCode, 0);
    std::string dupesBefore = ReadFileBytes("JQTDUPES.2");
    std::string place = dir.path() + "/place";
    if (row.where == Where::kOtherFileSystem) {
      // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the Xs.
      char pattern[] = "/dev/shm/jqt-replace-XXXXXX";
      ASSERT_NE(mkdtemp(pattern), nullptr);
      place = pattern;
    } else {
      ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
    }
    std::string message = place + "/msg.txt";
    WriteFileBytes(message, row.message);
    uid_t owner =
        row.where == Where::kOthersStickyMessage ? other.uid : victim.uid;
    ASSERT_EQ(chown(message.c_str(), owner,
                    owner == other.uid ? other.gid : victim.gid),
              0);
    // Anyone may write the message itself, so a refusal comes from its directory or file system,
    // not from the file's own mode.
    ASSERT_EQ(chmod(message.c_str(), 0666), 0);
    ASSERT_EQ(chown(place.c_str(), victim.uid, victim.gid), 0);
    // 0555 takes write permission even from the victim, who owns the directory. 01777 lets
    // everyone add files, but an entry can be renamed or removed only by its owner, the
    // directory's owner or root.
    mode_t mode = row.where == Where::kNoNewFiles            ? 0555
                  : row.where == Where::kOthersStickyMessage ? 01777
                                                             : 0777;
    // The sticky bit does not bind the directory's owner, so the directory goes from the victim to
    // root; otherwise the victim could still replace the other user's message.
    if (row.where == Where::kOthersStickyMessage) {
      ASSERT_EQ(chown(place.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(chmod(place.c_str(), mode), 0);

    ProgramRun run;
    run.program = JqtPath();
    run.arguments = row.options;
    // A full path, since the run starts in dir while the message is in place, which may be on
    // /dev/shm.
    run.arguments.push_back("F=" + message);
    run.directory = dir.path();
    run.user = victim;
    ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.errors;
    EXPECT_TRUE(result.output.ends_with(row.consoleEnd)) << result.output;
    if (row.exitCode != 0) {
      EXPECT_EQ(result.output.find("Loading Tag."), std::string::npos);
    }
    // Holds for the rows that exit with 0 too: output only never merges, and the tagged message
    // stays as it was.
    EXPECT_EQ(ReadFileBytes(message), row.message);
    EXPECT_EQ(ReadFileBytes("JQTDUPES.2"), dupesBefore);
    // An output-only run leaves its tag there for the caller.
    bool outputOnly = row.options.size() > 1;
    // Only the row with "Q" and "O" has two options; a new row with two others would be taken for
    // output only.
    EXPECT_EQ(PathExists("JQT.!!!"), outputOnly);
    EXPECT_FALSE(PathExists("A11111.222"));
    EXPECT_EQ(ListWorkFiles(place), std::vector<std::string>{});
    // A place on /dev/shm is outside dir, so it is removed here by hand.
    chmod(place.c_str(), 0700);
    std::string command = "rm -rf '" + place + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
}

}  // namespace
}  // namespace jqt
