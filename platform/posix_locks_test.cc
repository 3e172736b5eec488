#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

constexpr uid_t kOrdinaryUser = 65534;
constexpr gid_t kOrdinaryGroup = 65534;
// An owner with no account: a user the ordinary one shares a group with.
constexpr uid_t kGroupMate = 54321;
constexpr uid_t kRoot = 0;

const std::string kLockFile = "d/" + std::string(kLockFileName);

struct LockOutcome {
  int code = -1;
  std::string story;  // DescribeFailure of the code
  bool heldAgainstOthers = false;
  bool lockFileHeld = false;
  bool directoryHeld = false;
};

bool CanLock(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return true;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

bool LockFileHeld(const std::string& directory) {
  return !CanLock(directory + "/" + std::string(kLockFileName), O_RDONLY);
}

bool DirectoryHeld(const std::string& directory) {
  return !CanLock(directory, O_RDONLY | O_DIRECTORY);
}

// A process that locks the directories of some names as a run does, as a
// given user, and holds what it took until the end of the object.
class LockingChild {
 public:
  // @a wait is JQT_LOCK_WAIT for the child (null: unset).
  LockingChild(uid_t user, const std::vector<std::string>& names,
               const char* wait = nullptr) {
    int told[2];
    int hold[2];
    if (pipe(told) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(told[0]);
      close(hold[1]);
      RunChild(user, names, wait, told[1], hold[0]);
    }
    close(told[1]);
    close(hold[0]);
    told_ = told[0];
    hold_ = hold[1];
  }

  ~LockingChild() { Finish(); }

  // Whether the child said it waits, within @a milliseconds.
  bool Waits(int milliseconds = 5000) { return Told('W', milliseconds); }

  // Whether the child has its locks or has failed, within @a milliseconds.
  bool Ended(int milliseconds) { return Told('E', milliseconds); }

  // What the child did; then ends its hold.
  LockOutcome Outcome(const std::string& probe = "d") {
    LockOutcome outcome;
    if (!Ended(10000)) return outcome;
    std::string report = received_.substr(received_.find('E') + 1);
    size_t end = report.find('\n');
    outcome.code = atoi(report.substr(0, end).c_str());
    outcome.story = report.substr(end + 1);
    outcome.lockFileHeld = LockFileHeld(probe);
    outcome.directoryHeld = DirectoryHeld(probe);
    outcome.heldAgainstOthers = outcome.lockFileHeld || outcome.directoryHeld;
    Finish();
    return outcome;
  }

 private:
  [[noreturn]] static void RunChild(uid_t user,
                                    const std::vector<std::string>& names,
                                    const char* wait, int told, int hold) {
    // Not the test's locks: a lock goes with every copy of its descriptor.
    for (int fd = 3; fd < 256; ++fd) {
      if (fd != told && fd != hold) close(fd);
    }
    if (user != kRoot &&
        (setgroups(0, nullptr) != 0 ||
         setresgid(kOrdinaryGroup, kOrdinaryGroup, kOrdinaryGroup) != 0 ||
         setresuid(user, user, user) != 0)) {
      _exit(1);
    }
    if (wait) {
      setenv("JQT_LOCK_WAIT", wait, 1);
    } else {
      unsetenv("JQT_LOCK_WAIT");
    }
    char program[] = "JQT";
    char* argv[] = {program, nullptr};
    PosixPlatform platform(1, argv);
    IoResult code = platform.LockDirectoriesOf(
        names, [told] { (void)!write(told, "W", 1); });
    std::string report = "E" + std::to_string(code.code) + "\n" +
                         (code.ok() ? "" : platform.DescribeFailure(code));
    (void)!write(told, report.data(), report.size());
    close(told);
    char end;
    while (read(hold, &end, 1) > 0) {
    }
    _exit(0);
  }

  // Whether the child has sent @a mark, reading what it sends for up to
  // @a milliseconds.
  bool Told(char mark, int milliseconds) {
    while (received_.find(mark) == std::string::npos) {
      struct pollfd ready = {told_, POLLIN, 0};
      if (told_ < 0 || poll(&ready, 1, milliseconds) != 1) return false;
      char buffer[512];
      ssize_t got = read(told_, buffer, sizeof buffer);
      if (got <= 0) return false;
      received_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  void Finish() {
    if (hold_ >= 0) close(hold_);
    if (told_ >= 0) close(told_);
    hold_ = told_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  int told_ = -1;
  int hold_ = -1;
  std::string received_;
};

// Locks the directories of @a names in a child process running as an
// ordinary user, as a run does; while the child still holds what it took,
// looks whether another process could lock @a probe.
LockOutcome LockAsOrdinaryUser(const std::vector<std::string>& names,
                               const std::string& probe) {
  LockingChild child(kOrdinaryUser, names);
  return child.Outcome(probe);
}

// Holds the flock lock of a file or directory, as another process would.
class Holder {
 public:
  explicit Holder(const std::string& path, int flags = O_RDONLY)
      : fd_(open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0600)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ADD_FAILURE() << "cannot hold " << path;
    }
  }
  ~Holder() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

#define SKIP_UNLESS_ROOT()                                      \
  if (geteuid() != 0) {                                         \
    GTEST_SKIP() << "needs root to switch to an ordinary user"; \
  }

// A directory an ordinary user may write in and search but not read
// gives no descriptor that flock accepts: the call fails rather than let
// the run go on unlocked. One the user can neither read nor search is
// passed over, since nothing in it can be opened either.
TEST(LockDirectoriesTest, FailsWhereNoLockCanBeHad) {
  SKIP_UNLESS_ROOT();
  ScopedTempDir dir;
  chmod(".", 0755);
  struct Case {
    const char* name;
    mode_t mode;
    bool ownedByUser;
    int code;
    std::string story;
    bool held;
  };
  const Case kCases[] = {
      {"readable", 0700, true, kDosOk, "", true},
      {"write and search only", 0300, true, kDosAccessDenied,
       "d: cannot be locked: Permission denied", false},
      {"search only", 0100, true, kDosAccessDenied,
       "d: cannot be locked: Permission denied", false},
      {"a drop box of another user", 01733, false, kDosAccessDenied,
       "d: cannot be locked: Permission denied", false},
      {"readable, not searchable", 0600, true, kDosOk, "", true},
      {"neither readable nor searchable", 0200, true, kDosOk, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mkdir("d", 0700), 0);
    if (c.ownedByUser) {
      ASSERT_EQ(chown("d", kOrdinaryUser, kOrdinaryGroup), 0);
    }
    chmod("d", c.mode);
    LockOutcome outcome = LockAsOrdinaryUser({"d/msg"}, "d");
    EXPECT_EQ(outcome.code, c.code);
    if (c.code != kDosOk) {
      EXPECT_EQ(outcome.story, c.story);
    }
    EXPECT_EQ(outcome.heldAgainstOthers, c.held);
    std::remove(kLockFile.c_str());
    ASSERT_EQ(rmdir("d"), 0);
  }
}

// Every directory is looked at before any is locked: one that cannot be
// locked fails the call with the others left free, and no lock file made.
TEST(LockDirectoriesTest, TakesNoneWhenOneCannotBeHad) {
  SKIP_UNLESS_ROOT();
  ScopedTempDir dir;
  chmod(".", 0755);
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(chown("a", kOrdinaryUser, kOrdinaryGroup), 0);
  ASSERT_EQ(mkdir("b", 0300), 0);
  ASSERT_EQ(chown("b", kOrdinaryUser, kOrdinaryGroup), 0);
  LockOutcome outcome = LockAsOrdinaryUser({"a/x", "b/y", "a/z"}, "a");
  EXPECT_EQ(outcome.code, kDosAccessDenied);
  EXPECT_EQ(outcome.story, "b: cannot be locked: Permission denied");
  EXPECT_FALSE(outcome.heldAgainstOthers);
  EXPECT_EQ(ListDirectory("a"), std::vector<std::string>());
  EXPECT_FALSE(PathExists("a/" + std::string(kLockFileName)));
}

// What stands at the lock file's name before the run.
enum class Planted { kNothing, kFile, kLink, kFifo, kSecondName };

// Which lock a run takes in a directory, and what becomes of the lock file:
// made, used or opened up where it can only be open to those who may change
// the directory's files; otherwise left as it is, and the directory itself
// locked.
TEST(LockDirectoriesTest,
     LocksTheLockFileOnlyWhereOnlyThoseWhoMayChangeTheFilesCanOpenIt) {
  SKIP_UNLESS_ROOT();
  ScopedTempDir dir;
  chmod(".", 0755);
  struct Case {
    const char* name;
    uid_t owner;  // of the directory
    gid_t group;
    mode_t mode;
    Planted planted;
    uid_t plantedOwner;
    gid_t plantedGroup;
    mode_t plantedMode;
    uid_t runAs;
    bool lockFile;  // the lock file held, else the directory itself
    // The lock file after the run: 0 for none, else its mode, owned by
    // the directory's owner and group.
    mode_t after;
  };
  const uid_t u = kOrdinaryUser;
  const gid_t g = kOrdinaryGroup;
  const Case kCases[] = {
      {"the user's directory", u, g, 0755, Planted::kNothing, 0, 0, 0, u, true,
       0600},
      {"the user's directory, the group may write", u, g, 0775,
       Planted::kNothing, 0, 0, 0, u, true, 0660},
      {"root in the user's directory", u, g, 0755, Planted::kNothing, 0, 0, 0,
       kRoot, true, 0600},
      {"root in the user's directory, the group may write", u, g, 02775,
       Planted::kNothing, 0, 0, 0, kRoot, true, 0660},
      {"a sticky directory anyone may write", kRoot, 0, 01777,
       Planted::kNothing, 0, 0, 0, u, false, 0},
      {"the user's directory anyone may write", u, g, 0777, Planted::kNothing,
       0, 0, 0, u, false, 0},
      {"another's directory", kRoot, 0, 0755, Planted::kNothing, 0, 0, 0, u,
       false, 0},
      {"the user's directory that takes no new files", u, g, 0555,
       Planted::kNothing, 0, 0, 0, u, false, 0},
      {"the group's directory, no lock file yet", kGroupMate, g, 0775,
       Planted::kNothing, 0, 0, 0, u, false, 0},
      {"the group's directory with its lock file", kGroupMate, g, 0775,
       Planted::kFile, kGroupMate, g, 0660, u, true, 0660},
      {"its lock file", u, g, 0755, Planted::kFile, u, g, 0600, u, true, 0600},
      {"its lock file, root", u, g, 0755, Planted::kFile, u, g, 0600, kRoot,
       true, 0600},
      {"its lock file opened up to the group that may write", u, g, 0775,
       Planted::kFile, u, g, 0600, u, true, 0660},
      {"its lock file of another group, given the directory's", u, g, 0775,
       Planted::kFile, u, 0, 0600, u, true, 0660},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mkdir("d", 0700), 0);
    ASSERT_EQ(chown("d", c.owner, c.group), 0);
    if (c.planted == Planted::kFile) {
      WriteFileBytes(kLockFile, "");
      ASSERT_EQ(chown(kLockFile.c_str(), c.plantedOwner, c.plantedGroup), 0);
      ASSERT_EQ(chmod(kLockFile.c_str(), c.plantedMode), 0);
    }
    chmod("d", c.mode);
    LockOutcome outcome = LockingChild(c.runAs, {"d/msg"}, "0").Outcome();
    EXPECT_EQ(outcome.code, kDosOk) << outcome.story;
    EXPECT_EQ(outcome.lockFileHeld, c.lockFile);
    EXPECT_EQ(outcome.directoryHeld, !c.lockFile);
    struct stat st;
    if (c.after == 0) {
      EXPECT_NE(lstat(kLockFile.c_str(), &st), 0);
    } else {
      ASSERT_EQ(lstat(kLockFile.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, c.after);
      EXPECT_EQ(st.st_uid, c.owner);
      EXPECT_EQ(st.st_gid, c.group);
    }
    chmod("d", 0700);
    std::remove(kLockFile.c_str());
    ASSERT_EQ(rmdir("d"), 0);
  }
}

// Whatever stands at the lock file's name that could be open to others, or
// lead elsewhere, is neither used nor changed: the run locks the directory
// itself, and what was there stays as it was.
TEST(LockDirectoriesTest, NeverUsesOrChangesALockFileOthersCouldHaveOpen) {
  SKIP_UNLESS_ROOT();
  ScopedTempDir dir;
  chmod(".", 0755);
  const std::string target = "target";
  struct Case {
    const char* name;
    mode_t directoryMode;
    Planted planted;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  const uid_t u = kOrdinaryUser;
  const gid_t g = kOrdinaryGroup;
  const Case kCases[] = {
      {"open to all", 0755, Planted::kFile, u, g, 0666},
      {"readable by all", 0755, Planted::kFile, u, g, 0604},
      {"open to a group that may not write", 0755, Planted::kFile, u, g, 0660},
      {"open to another group than the directory's", 0775, Planted::kFile, u, 0,
       0660},
      {"another user's", 0755, Planted::kFile, kGroupMate, g, 0600},
      {"root's", 0755, Planted::kFile, kRoot, 0, 0600},
      {"set-user-ID", 0755, Planted::kFile, u, g, 04600},
      {"a symbolic link to a lock file", 0755, Planted::kLink, u, g, 0600},
      {"a FIFO", 0755, Planted::kFifo, u, g, 0600},
      {"a second name of a file", 0755, Planted::kSecondName, u, g, 0600},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mkdir("d", 0700), 0);
    ASSERT_EQ(chown("d", u, g), 0);
    std::string planted = kLockFile;
    switch (c.planted) {
      case Planted::kFile:
        WriteFileBytes(kLockFile, "");
        break;
      case Planted::kLink:
      case Planted::kSecondName:
        WriteFileBytes(target, "");
        planted = target;
        if (c.planted == Planted::kLink) {
          ASSERT_EQ(symlink("../target", kLockFile.c_str()), 0);
        } else {
          ASSERT_EQ(link(target.c_str(), kLockFile.c_str()), 0);
        }
        break;
      case Planted::kFifo:
        ASSERT_EQ(mkfifo(kLockFile.c_str(), 0600), 0);
        break;
      case Planted::kNothing:
        break;
    }
    ASSERT_EQ(chown(planted.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(planted.c_str(), c.mode), 0);
    chmod("d", c.directoryMode);
    struct stat before;
    ASSERT_EQ(lstat(kLockFile.c_str(), &before), 0);
    {
      LockingChild child(u, {"d/msg"}, "0");
      ASSERT_TRUE(child.Ended(5000));
      EXPECT_TRUE(DirectoryHeld("d"));
      if (c.planted != Planted::kFile) {
        EXPECT_TRUE(CanLock(target, O_RDONLY));  // never locked through
      }
      EXPECT_EQ(child.Outcome().code, kDosOk);
    }
    struct stat after;
    ASSERT_EQ(lstat(kLockFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.planted == Planted::kLink || c.planted == Planted::kSecondName) {
      ASSERT_EQ(lstat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & 07777, c.mode);
      std::remove(target.c_str());
    }
    std::remove(kLockFile.c_str());
    ASSERT_EQ(rmdir("d"), 0);
  }
}

// Where only the directory itself can be locked, another process that
// holds it makes the run fail once JQT_LOCK_WAIT has passed, with the
// directory and the reason; the run's lock file is waited for without end,
// and the directory's own lock does not hold it up.
TEST(LockDirectoriesTest, WaitsOnlySoLongForALockOthersMayHold) {
  SKIP_UNLESS_ROOT();
  ScopedTempDir dir;
  chmod(".", 0755);
  const std::string head =
      "d: cannot be locked: held by another process for 0.2 seconds (the"
      " directory's own lock, which anyone who may read it can hold: ";
  const std::string tail = "; JQT_LOCK_WAIT sets the wait)";
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    mode_t lockFile;  // planted, the directory owner's; 0: none
    const char* why;
  };
  const Case kCases[] = {
      {"a sticky directory anyone may write", kRoot, 01777, 0,
       "others may write in it"},
      {"another's directory", kRoot, 0755, 0,
       "its lock file JQT.LCK is missing, and only the directory's owner"
       " makes it"},
      {"another's directory with its lock file", kRoot, 0755, 0600,
       "its lock file JQT.LCK is not open to this user"},
      {"a lock file open to all", kOrdinaryUser, 0755, 0666,
       "its lock file JQT.LCK is open to more users than may change the"
       " directory's files"},
      {"the lock file just made where the group may write", kOrdinaryUser, 0775,
       0,
       "a run that locked the directory itself before its lock file was"
       " there may still be going"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mkdir("d", c.mode), 0);
    chmod("d", c.mode);
    ASSERT_EQ(chown("d", c.owner, kOrdinaryGroup), 0);
    if (c.lockFile) {
      WriteFileBytes(kLockFile, "");
      ASSERT_EQ(chown(kLockFile.c_str(), c.owner, kOrdinaryGroup), 0);
      ASSERT_EQ(chmod(kLockFile.c_str(), c.lockFile), 0);
    }
    {
      Holder other("d", O_RDONLY | O_DIRECTORY);
      LockingChild child(kOrdinaryUser, {"d/msg"}, "0.2");
      EXPECT_TRUE(child.Waits());
      LockOutcome outcome = child.Outcome();
      EXPECT_EQ(outcome.code, kDosAccessDenied);
      EXPECT_EQ(outcome.story, head + c.why + tail);
      EXPECT_FALSE(LockFileHeld("d"));
    }
    std::remove(kLockFile.c_str());
    ASSERT_EQ(rmdir("d"), 0);
  }
  // JQT_LOCK_WAIT 0: no wait at all.
  ASSERT_EQ(mkdir("d", 01777), 0);
  chmod("d", 01777);
  {
    Holder other("d", O_RDONLY | O_DIRECTORY);
    LockingChild child(kOrdinaryUser, {"d/msg"}, "0");
    EXPECT_EQ(child.Outcome().story,
              "d: cannot be locked: held by another process (the directory's"
              " own lock, which anyone who may read it can hold: others may"
              " write in it; JQT_LOCK_WAIT sets the wait)");
  }
  ASSERT_EQ(rmdir("d"), 0);
  // The run's own lock file: no end to the wait, whatever JQT_LOCK_WAIT
  // says; the directory's own lock, held by anyone, keeps no run out.
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(chown("d", kOrdinaryUser, kOrdinaryGroup), 0);
  ASSERT_EQ(LockingChild(kOrdinaryUser, {"d/msg"}, "0").Outcome().code, kDosOk);
  Holder directory("d", O_RDONLY | O_DIRECTORY);
  {
    Holder other(kLockFile);
    LockingChild child(kOrdinaryUser, {"d/msg"}, "0");
    EXPECT_TRUE(child.Waits());
    EXPECT_FALSE(child.Ended(300));
    other.Release();
    LockOutcome outcome = child.Outcome();
    EXPECT_EQ(outcome.code, kDosOk) << outcome.story;
    EXPECT_TRUE(outcome.lockFileHeld);
  }
}

// A run that could only lock the directory itself, because no lock file
// was there yet, looks again once it has that lock: a lock file made
// meanwhile is taken instead, so that it never goes on beside the run that
// made it.
TEST(LockDirectoriesTest,
     ARunThatLockedTheDirectoryTakesALockFileMadeMeanwhile) {
  SKIP_UNLESS_ROOT();
  ScopedTempDir dir;
  chmod(".", 0755);
  ASSERT_EQ(mkdir("d", 0775), 0);
  chmod("d", 0775);
  ASSERT_EQ(chown("d", kGroupMate, kOrdinaryGroup), 0);
  Holder directory("d", O_RDONLY | O_DIRECTORY);
  LockingChild child(kOrdinaryUser, {"d/msg"}, "10");
  ASSERT_TRUE(child.Waits());
  // The owner's run makes the lock file while the other waits.
  WriteFileBytes(kLockFile, "");
  ASSERT_EQ(chown(kLockFile.c_str(), kGroupMate, kOrdinaryGroup), 0);
  ASSERT_EQ(chmod(kLockFile.c_str(), 0660), 0);
  Holder owner(kLockFile);
  directory.Release();
  EXPECT_FALSE(child.Ended(300));
  owner.Release();
  LockOutcome outcome = child.Outcome();
  EXPECT_EQ(outcome.code, kDosOk) << outcome.story;
  EXPECT_TRUE(outcome.lockFileHeld);
  EXPECT_FALSE(outcome.directoryHeld);
}

// JQT_LOCK_WAIT: seconds, a fraction if wanted, down to the millisecond;
// anything else leaves the default and says so.
TEST(LockWaitFromTest, ReadsSecondsAndLeavesTheDefaultForAnythingElse) {
  struct Case {
    const char* text;
    int64_t milliseconds;
    bool understood;
  };
  const Case kCases[] = {
      {"", 10000, true},
      {"0", 0, true},
      {"2", 2000, true},
      {"0.3", 300, true},
      {".5", 500, true},
      {"5.", 5000, true},
      {"1.2345", 1234, true},
      {"007", 7000, true},
      {"86400", 86400000, true},
      {"86401", 86400000, true},
      {"99999999999999999999999999", 86400000, true},
      {"abc", 10000, false},
      {"-1", 10000, false},
      {"+1", 10000, false},
      {"1s", 10000, false},
      {" 1", 10000, false},
      {"1 ", 10000, false},
      {".", 10000, false},
      {"1.2.3", 10000, false},
      {"1e3", 10000, false},
      {"0x10", 10000, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    LockWait wait = LockWaitFrom(c.text);
    EXPECT_EQ(wait.milliseconds, c.milliseconds);
    EXPECT_EQ(wait.understood, c.understood);
  }
}

}  // namespace
}  // namespace jqt
