// The built programs where a directory they share with other runs cannot
// be locked: they end before they change anything, with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

// Every file under @a directory, by its path, with what it holds.
void ReadTree(const std::string& directory,
              std::map<std::string, std::string>* files) {
  for (const std::string& name : ListDirectory(directory)) {
    std::string path = directory + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (*files)[path + "/"] = "";
      ReadTree(path, files);
    } else {
      (*files)[path] = ReadFileBytes(path);
    }
  }
}

std::map<std::string, std::string> TreeOf(const std::string& directory) {
  std::map<std::string, std::string> files;
  ReadTree(directory, &files);
  return files;
}

// The directory is writable and searchable for the user but not readable
// (mode 0300 of their own, or a 1733 drop box of another's), so no lock
// can be taken on it. The clock stays real: faketime's shared-memory
// entries, owned by root, would refuse an ordinary user.
TEST(LocksE2eTest, ARunThatCannotLockADirectoryEndsBeforeItChangesAnything) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root to switch to an ordinary user";
  }
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    std::string runIn;   // the run's current directory
    std::string locked;  // the directory that cannot be locked
    mode_t mode;
    std::string diagnostic;
  };
  const std::string jqt = JqtPath();
  const std::string jqtComp = JqtCompPath();
  const Case kCases[] = {
      {"the current directory",
       jqt,
       {"Q", "P=lib/"},
       "work",
       "work",
       0300,
       "JQT: .: cannot be locked: Permission denied\n"},
      {"a drop box as the current directory",
       jqt,
       {"Q", "P=../lib/"},
       "drop",
       "drop",
       01733,
       "JQT: .: cannot be locked: Permission denied\n"},
      {"the library",
       jqt,
       {"Q", "P=lib/"},
       "work",
       "work/lib",
       0300,
       "JQT: lib: cannot be locked: Permission denied\n"},
      {"the message's directory",
       jqt,
       {"Q", "P=lib/", "F=box/msg"},
       "work",
       "work/box",
       0300,
       "JQT: box: cannot be locked: Permission denied\n"},
      {"the library to compile",
       jqtComp,
       {"lib/"},
       "work",
       "work/lib",
       0300,
       "JQTComp: lib: cannot be locked: Permission denied\n"},
  };
  ScopedTempDir dir;
  chmod(".", 0755);
  mkdir("work", 0755);
  mkdir("work/lib", 0755);
  mkdir("work/box", 0755);
  WriteFileBytes("work/lib/JQT.SRC",
                 CrLfLines({"Tag zero.", "*", "Tag one.", "*", "Tag two.", "*",
                            "Tag three.", "*"}));
  usleep(30000);  // settled, so that the byte offset file is always made
  ASSERT_EQ(RunProgram(jqtComp, {"lib/"}, "work", "", "").exitCode, 0);
  const std::string message = CrLfLines({"Hello,", "#JQT", "Bye."});
  WriteFileBytes("work/JQT.IN", message);
  WriteFileBytes("work/box/msg", message);
  ASSERT_EQ(system("chown -R 65534:65534 work"), 0);
  // A drop box of root's, the message in it the user's own.
  mkdir("drop", 01733);
  chmod("drop", 01733);
  WriteFileBytes("drop/JQT.IN", message);
  ASSERT_EQ(chown("drop/JQT.IN", 65534, 65534), 0);
  ASSERT_EQ(symlink("work/lib", "lib"), 0);
  const std::map<std::string, std::string> before = TreeOf(".");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    ASSERT_EQ(stat(c.locked.c_str(), &st), 0);
    chmod(c.locked.c_str(), c.mode);
    std::vector<std::string> arguments = {"--reuid=65534", "--regid=65534",
                                          "--clear-groups", c.program};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramRun run;
    run.program = "setpriv";
    run.arguments = arguments;
    run.directory = dir.path() + "/" + c.runIn;
    run.fakeTime = "";
    ProgramResult result = RunProgram(run);
    chmod(c.locked.c_str(), st.st_mode & 07777);
    EXPECT_EQ(result.exitCode, 5) << result.output << result.errors;
    EXPECT_TRUE(result.output.ends_with("\nRuntime error 005 at 0002:0010.\n"))
        << result.output;
    EXPECT_EQ(result.errors, c.diagnostic);
    EXPECT_EQ(TreeOf("."), before);
  }
}

}  // namespace
}  // namespace jqt
