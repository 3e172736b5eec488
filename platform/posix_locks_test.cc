#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

constexpr uid_t kOrdinaryUser = 65534;

struct LockOutcome {
  int code = -1;
  std::string story;  // DescribeFailure of the code
  bool heldAgainstOthers = false;
};

bool CanLockNow(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Locks the directories of @a names in a child process running as an
// ordinary user, as a run does; while the child still holds what it took,
// looks whether another process could lock @a probe.
LockOutcome LockAsOrdinaryUser(const std::vector<std::string>& names,
                               const std::string& probe) {
  int told[2];
  int hold[2];
  if (pipe(told) != 0 || pipe(hold) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(told[0]);
    close(hold[1]);
    if (setgroups(0, nullptr) != 0 ||
        setresgid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0 ||
        setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0) {
      _exit(1);
    }
    char program[] = "JQT";
    char* argv[] = {program, nullptr};
    PosixPlatform platform(1, argv);
    int code = platform.LockDirectoriesOf(names, [] {});
    std::string report =
        std::to_string(code) + "\n" + platform.DescribeFailure(code);
    if (write(told[1], report.data(), report.size()) < 0) _exit(1);
    close(told[1]);
    char end;
    while (read(hold[0], &end, 1) > 0) {
    }
    _exit(0);
  }
  close(told[1]);
  close(hold[0]);
  std::string report;
  char buffer[256];
  ssize_t got;
  while ((got = read(told[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<size_t>(got));
  }
  close(told[0]);
  LockOutcome outcome;
  size_t end = report.find('\n');
  if (end != std::string::npos) {
    outcome.code = atoi(report.substr(0, end).c_str());
    outcome.story = report.substr(end + 1);
    outcome.heldAgainstOthers = !CanLockNow(probe);
  }
  close(hold[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return outcome;
}

// A directory an ordinary user may write in and search but not read gives
// no descriptor that flock accepts: the call fails rather than let the run
// go on unlocked. One the user can neither read nor search is passed over,
// since nothing in it can be opened either.
TEST(LockDirectoriesTest, FailsWhereNoLockCanBeHad) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to switch to an ordinary user";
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
      ASSERT_EQ(chown("d", kOrdinaryUser, kOrdinaryUser), 0);
    }
    chmod("d", c.mode);
    LockOutcome outcome = LockAsOrdinaryUser({"d/msg"}, "d");
    EXPECT_EQ(outcome.code, c.code);
    if (c.code != kDosOk) {
      EXPECT_EQ(outcome.story, c.story);
    }
    EXPECT_EQ(outcome.heldAgainstOthers, c.held);
    ASSERT_EQ(rmdir("d"), 0);
  }
}

// Every directory is looked at before any is locked: one that cannot be
// locked fails the call with the others left free.
TEST(LockDirectoriesTest, TakesNoneWhenOneCannotBeHad) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to switch to an ordinary user";
  ScopedTempDir dir;
  chmod(".", 0755);
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("b", 0300), 0);
  ASSERT_EQ(chown("b", kOrdinaryUser, kOrdinaryUser), 0);
  LockOutcome outcome = LockAsOrdinaryUser({"a/x", "b/y", "a/z"}, "a");
  EXPECT_EQ(outcome.code, kDosAccessDenied);
  EXPECT_EQ(outcome.story, "b: cannot be locked: Permission denied");
  EXPECT_FALSE(outcome.heldAgainstOthers);
}

}  // namespace
}  // namespace jqt
