// The built programs where a directory they share with other runs cannot
// be locked, or where another user holds its lock or plants things at the
// lock file's name: they go on, or end within the bound before they change
// anything, with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform_types.h"
#include "tests/file_tree.h"
#include "tests/other_user.h"
#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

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

// What the other user does at the lock file's name while the runs go.
enum class Plant { kNothing, kOwnFile, kLinkToLockFile, kLinkToFile, kFifo };

// The neighbour's loop: holds the lock of @a held (the directory itself,
// and its lock file if it can open one), and plants @a plant at the lock
// file's name in @a plantIn: a file or a FIFO once, to be kept there (the
// file's lock held); a link swapped over and over with a file of theirs,
// so that a run finds the one where it looked for the other.
std::function<void()> NeighbourStep(const std::string& held,
                                    const std::string& plantIn, Plant plant,
                                    const std::string& linkTarget) {
  const std::string lockFile = "/" + std::string(kLockFileName);
  return [=, directoryFd = -1, lockFd = -1, plantedFd = -1,
          linkNext = true]() mutable {
    if (!held.empty() && directoryFd < 0) {
      directoryFd = open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directoryFd >= 0) flock(directoryFd, LOCK_EX | LOCK_NB);
    }
    if (!held.empty() && lockFd < 0) {
      lockFd = open((held + lockFile).c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (lockFd >= 0) flock(lockFd, LOCK_EX | LOCK_NB);
    }
    const std::string name = plantIn + lockFile;
    auto plantFile = [&] {
      if (plantedFd >= 0) close(plantedFd);
      plantedFd =
          open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (plantedFd >= 0) {
        fchmod(plantedFd, 0666);
        flock(plantedFd, LOCK_EX | LOCK_NB);
      }
    };
    struct stat st;
    bool there = lstat(name.c_str(), &st) == 0;
    switch (plant) {
      case Plant::kOwnFile:
        if (!there) plantFile();
        break;
      case Plant::kFifo:
        if (!there) mkfifo(name.c_str(), 0666);
        break;
      case Plant::kLinkToLockFile:
      case Plant::kLinkToFile:
        unlink(name.c_str());
        if (linkNext) {
          (void)!symlink(linkTarget.c_str(), name.c_str());
        } else {
          plantFile();
        }
        linkNext = !linkNext;
        break;
      case Plant::kNothing:
        break;
    }
    usleep(200);
  };
}

bool HeldByAnother(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

struct StatOf {
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  bool operator==(const StatOf&) const = default;
};

StatOf LookAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_mode, st.st_uid};
}

// The other user holds the lock of a directory the victim's runs share
// (the directory itself, and the lock file if they could open it) or
// plants things at the lock file's name. Where the run has a lock file
// only its owner can open, it goes on as if no one were there; where only
// the directory itself can be locked (a directory anyone may write in),
// it ends within JQT_LOCK_WAIT with runtime error 5 at the lock site, the
// directory and the reason on standard error, and nothing changed. A
// planted file, link or FIFO is never opened, followed or changed.
TEST(LocksE2eTest, AnotherUserCannotHoldARunBeyondTheWaitNorRedirectIt) {
  TestUser victim;
  TestUser other;
  SKIP_WITHOUT_TEST_USERS(&other, &victim);
  ScopedTempDir dir;
  const std::string base = dir.path();
  chmod(".", 0755);
  const std::vector<std::string> source = {"Tag zero.", "*", "Tag one.",   "*",
                                           "Tag two.",  "*", "Tag three.", "*"};
  const std::string message = CrLfLines({"Hello,", "#JQT", "Bye."});
  // The victim's: a library, a working directory, a directory of messages,
  // one of messages anyone may write in, and a file of theirs.
  for (const char* d : {"lib", "work", "box", "open"}) mkdir(d, 0755);
  chmod("open", 0777);
  // Anyone's, as /tmp is: a working directory and a library in one.
  mkdir("tmp", 01777);
  chmod("tmp", 01777);
  WriteFileBytes("lib/JQT.SRC", CrLfLines(source));
  WriteFileBytes("tmp/JQT.SRC", CrLfLines(source));
  WriteFileBytes("work/precious", "the victim's own\n");
  chmod("work/precious", 0600);
  const std::string victimUser =
      std::to_string(victim.uid) + ":" + std::to_string(victim.gid);
  ASSERT_EQ(system(("chown -R " + victimUser +
                    " lib work box open"
                    " tmp/JQT.SRC")
                       .c_str()),
            0);
  ProgramRun compile;
  compile.program = JqtCompPath();
  compile.arguments = {base + "/lib/"};
  compile.directory = base + "/work";
  compile.fakeTime = "";
  compile.user = victim;
  usleep(30000);  // settled, so that the byte offset file is always made
  ASSERT_EQ(RunProgram(compile).exitCode, 0);
  compile.arguments = {base + "/tmp/"};
  ASSERT_EQ(RunProgram(compile).exitCode, 0);
  const std::string libraryLock = base + "/lib/" + std::string(kLockFileName);
  ASSERT_TRUE(PathExists(libraryLock));

  struct Case {
    const char* name;
    bool compiler;
    std::string runIn;
    std::vector<std::string> arguments;
    std::string message;  // written afresh before each run ("" for none)
    std::string held;     // the directory whose lock the other user holds
    std::string plantIn;  // where the other user plants
    Plant plant;
    // "" when the run goes on; else the diagnostic's start: the directory
    // and why only the directory itself could be locked.
    std::string failure;
  };
  const std::string lib = "P=" + base + "/lib/";
  const std::string held =
      "held by another process for 0.2 seconds (the"
      " directory's own lock, which anyone who may"
      " read it can hold: ";
  const Case kCases[] = {
      {"holds the lock of a 0755 library",
       false,
       "work",
       {"Q", lib},
       "work/JQT.IN",
       "lib",
       "",
       Plant::kNothing,
       ""},
      {"holds the lock of the message's directory",
       false,
       "work",
       {"Q", lib, "F=../box/msg"},
       "box/msg",
       "box",
       "",
       Plant::kNothing,
       ""},
      {"holds the lock of the current directory",
       false,
       "work",
       {"Q", lib},
       "work/JQT.IN",
       "work",
       "",
       Plant::kNothing,
       ""},
      {"holds the lock of a 1777 current directory",
       false,
       "tmp",
       {"Q", lib},
       "tmp/JQT.IN",
       "tmp",
       "",
       Plant::kNothing,
       "JQT: .: cannot be locked: " + held + "others may write in it"},
      {"holds the lock of a 1777 message's directory",
       false,
       "work",
       {"Q", lib, "F=../tmp/msg"},
       "tmp/msg",
       "tmp",
       "",
       Plant::kNothing,
       "JQT: ../tmp: cannot be locked: " + held + "others may write in it"},
      {"holds the lock of a 1777 library",
       false,
       "work",
       {"Q", "P=" + base + "/tmp/"},
       "work/JQT.IN",
       "tmp",
       "",
       Plant::kNothing,
       "JQT: " + base + "/tmp: cannot be locked: " + held +
           "others may write in it"},
      {"compiler: holds the lock of a 0755 library",
       true,
       "work",
       {base + "/lib/"},
       "",
       "lib",
       "",
       Plant::kNothing,
       ""},
      {"compiler: holds the lock of a 1777 library",
       true,
       "work",
       {base + "/tmp/"},
       "",
       "tmp",
       "",
       Plant::kNothing,
       "JQTComp: " + base + "/tmp: cannot be locked: " + held +
           "others may write in it"},
      {"plants a 0666 lock file of theirs in a 1777 directory",
       false,
       "tmp",
       {"Q", lib},
       "tmp/JQT.IN",
       "",
       "tmp",
       Plant::kOwnFile,
       ""},
      {"plants a link to the library's lock file in a 1777 directory",
       false,
       "tmp",
       {"Q", lib},
       "tmp/JQT.IN",
       "",
       "tmp",
       Plant::kLinkToLockFile,
       ""},
      {"plants a link to a file of the victim's in a 1777 directory",
       false,
       "tmp",
       {"Q", lib},
       "tmp/JQT.IN",
       "",
       "tmp",
       Plant::kLinkToFile,
       ""},
      {"plants a FIFO in a 1777 directory",
       false,
       "tmp",
       {"Q", lib},
       "tmp/JQT.IN",
       "",
       "tmp",
       Plant::kFifo,
       ""},
      {"plants a 0666 lock file of theirs in a 0777 message's directory",
       false,
       "work",
       {"Q", lib, "F=../open/msg"},
       "open/msg",
       "",
       "open",
       Plant::kOwnFile,
       ""},
      {"plants a link to the library's lock file in a 0777 message's"
       " directory",
       false,
       "work",
       {"Q", lib, "F=../open/msg"},
       "open/msg",
       "",
       "open",
       Plant::kLinkToLockFile,
       ""},
      {"plants a FIFO in a 0777 message's directory",
       false,
       "work",
       {"Q", lib, "F=../open/msg"},
       "open/msg",
       "",
       "open",
       Plant::kFifo,
       ""},
      {"plants a 0666 lock file and holds a 1777 directory",
       false,
       "tmp",
       {"Q", lib},
       "tmp/JQT.IN",
       "tmp",
       "tmp",
       Plant::kOwnFile,
       "JQT: .: cannot be locked: " + held + "others may write in it"},
  };
  const int kRuns = 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string target = c.plant == Plant::kLinkToLockFile
                                   ? libraryLock
                                   : base + "/work/precious";
    const StatOf libraryLockBefore = LookAt(libraryLock);
    const std::string precious = ReadFileBytes("work/precious");
    Swapper neighbour(other,
                      NeighbourStep(c.held.empty() ? "" : base + "/" + c.held,
                                    base + "/" + c.plantIn, c.plant, target));
    // The neighbour is there before the first run.
    for (int i = 0; i < 500; ++i) {
      bool ready =
          c.held.empty()
              ? LookAt(c.plantIn + "/" + std::string(kLockFileName)).mode != 0
              : HeldByAnother(c.held);
      if (ready) break;
      usleep(10000);
    }
    int failures = 0;
    for (int run = 0; run < kRuns; ++run) {
      if (!c.message.empty()) {
        WriteFileBytes(c.message, message);
        ASSERT_EQ(chown(c.message.c_str(), victim.uid, victim.gid), 0);
      }
      const std::map<std::string, std::string> before = TreeOf(".");
      ProgramRun jqt;
      // A watchdog: a run still waiting after 20 seconds waits for ever.
      jqt.program = "timeout";
      jqt.arguments = {"20", c.compiler ? JqtCompPath() : JqtPath()};
      jqt.arguments.insert(jqt.arguments.end(), c.arguments.begin(),
                           c.arguments.end());
      jqt.directory = base + "/" + c.runIn;
      jqt.fakeTime = "";
      jqt.environment = {"JQT_LOCK_WAIT=0.2"};
      jqt.user = victim;
      ProgramResult result = RunProgram(jqt);
      bool good;
      if (c.failure.empty()) {
        good = result.exitCode == 0 &&
               (c.compiler || ReadFileBytes(c.message).find("\r\nJQT Tag ") !=
                                  std::string::npos);
      } else {
        good = result.exitCode == 5 &&
               result.output.ends_with(
                   "Waiting for another run to finish...\n"
                   "Runtime error 005 at 0002:0010.\n") &&
               result.errors.starts_with(c.failure) && TreeOf(".") == before;
      }
      if (!good) {
        ++failures;
        ADD_FAILURE() << "run " << run << ": " << result.exitCode << "\n"
                      << result.output << result.errors;
      }
    }
    EXPECT_GT(neighbour.Stop(), 0u);
    // Nothing the neighbour planted was written through, nor the
    // library's lock file changed.
    EXPECT_EQ(LookAt(libraryLock), libraryLockBefore);
    EXPECT_EQ(ReadFileBytes("work/precious"), precious);
    EXPECT_EQ(LookAt("work/precious").mode & 07777, 0600u);
    std::cout << c.name << ": " << kRuns << " runs, " << failures
              << " failures\n";
    EXPECT_EQ(failures, 0);
    if (!c.plantIn.empty()) {
      std::remove((c.plantIn + "/" + std::string(kLockFileName)).c_str());
    }
  }
}

}  // namespace
}  // namespace jqt
