#include "platform/posix_filter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/posix_platform.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

using namespace std::string_literals;

PosixPlatform MakePlatform() {
  char name[] = "JQT";
  char* argv[] = {name, nullptr};
  return PosixPlatform(1, argv);
}

TEST(DescribeFailureTest, NamesTheFileAndTheReasonOfTheFailure) {
  ScopedTempDir dir;
  PosixPlatform platform = MakePlatform();
  FileId file = kNoFile;
  IoResult missing = platform.OpenForReading("missing.txt", &file);
  ASSERT_EQ(missing, kDosFileNotFound);
  EXPECT_EQ(platform.DescribeFailure(missing),
            "missing.txt: No such file or directory");
  // A bare code, which the system told nothing of, is told by its meaning.
  EXPECT_EQ(platform.DescribeFailure(kDosReadError),
            "read past the end of a file, or a read error");

  WriteFileBytes("locked.txt", "x");
  SetReadOnly("locked.txt", true);
  IoResult locked = platform.OpenForUpdate("locked.txt", &file);
  ASSERT_EQ(locked, kDosAccessDenied);
  IoResult directory = platform.EraseFile(".");
  ASSERT_EQ(directory, kDosAccessDenied);
  // Each failure keeps its own story, whatever failed after it.
  EXPECT_EQ(platform.DescribeFailure(locked), "locked.txt: Read-only file");
  EXPECT_EQ(platform.DescribeFailure(directory), ".: Is a directory");
}

TEST(FullNameTest, PutsTheCurrentDirectoryBeforeARelativeName) {
  ScopedTempDir dir;
  PosixPlatform platform = MakePlatform();
  EXPECT_EQ(platform.FullName(".\\"), dir.path() + "/.\\");
  EXPECT_EQ(platform.FullName("tags/"), dir.path() + "/tags/");
  EXPECT_EQ(platform.FullName("/srv/tags/"), "/srv/tags/");
  EXPECT_EQ(platform.FullName("\\TAGS\\"), "\\TAGS\\");
  EXPECT_EQ(platform.FullName("C:\\TAGS\\"), "C:\\TAGS\\");
}

// What SendToOutput writes, standard output sent to a file meanwhile.
std::string Sent(PosixPlatform& platform, const std::string& name,
                 bool lfLineEnds) {
  int saved = dup(STDOUT_FILENO);
  int out = open("sent", O_RDWR | O_CREAT | O_TRUNC, 0600);
  dup2(out, STDOUT_FILENO);
  IoResult code = platform.SendToOutput(name, lfLineEnds);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(out);
  EXPECT_EQ(code, kDosOk);
  return ReadFileBytes("sent");
}

TEST(SendToOutputTest, SendsTheFileWholeOrWithLfLineEnds) {
  ScopedTempDir dir;
  PosixPlatform platform = MakePlatform();
  // A CR LF across the boundary of the 64 KiB copy blocks, a lone CR, a
  // NUL, and a CR at the very end.
  std::string text = std::string(65535, 'a') + "\r\nb\rc\0d\r\n\r"s;
  WriteFileBytes("tag", text);
  EXPECT_EQ(Sent(platform, "tag", false), text);
  EXPECT_EQ(Sent(platform, "tag", true),
            std::string(65535, 'a') + "\nb\rc\0d\n\r"s);
  EXPECT_EQ(platform.SendToOutput("gone", false), kDosFileNotFound);
}

TEST(WorkDirectoryNameTest, ReadsOnlyTheExactForm) {
  struct Case {
    const char* leaf;
    bool fits;
    long pid;
  };
  const Case kCases[] = {
      {"jqt-123-aB9xYz", true, 123},
      {"jqt-1-AAAAAA", true, 1},
      {"jqt-999999999-zzzzzz", true, 999999999},
      {"jqt-AbCdEf", false, 0},  // the form without a process number
      {"jqt-1000", false, 0},    // a user's parent of work directories
      {"jqt-0", false, 0},
      {"jqt-0-AAAAAA", false, 0},
      {"jqt-012-AAAAAA", false, 0},
      {"jqt-12a-AAAAAA", false, 0},
      {"jqt--AAAAAA", false, 0},
      {"jqt-1234567890-AAAAAA", false, 0},
      {"jqt-123-AAAAA", false, 0},
      {"jqt-123-AAAAAAA", false, 0},
      {"jqt-123-AA.AAA", false, 0},
      {"jqt-123-AA-AAA", false, 0},
      {"JQT-123-AAAAAA", false, 0},
      {"xjqt-123-AAAAAA", false, 0},
      {"jqt-123-AAAAAA/", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.leaf);
    long pid = 0;
    EXPECT_EQ(ReadWorkDirectoryName(c.leaf, &pid), c.fits);
    if (c.fits) {
      EXPECT_EQ(pid, c.pid);
    }
  }
  // No user's parent of work directories is ever taken for one of them.
  for (uint32_t uid : {0u, 7u, 1000u, 65534u, 123456789u, 4294967295u}) {
    long pid = 0;
    EXPECT_FALSE(ReadWorkDirectoryName(UserDirectoryName(uid), &pid)) << uid;
  }
}

// The number of a process that has ended.
long EndedProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

void MakeFileIn(const std::string& directory, const std::string& name) {
  WriteFileBytes(directory + "/" + name, "kept " + name);
}

// The user's own parent of work directories in the current directory.
std::string UserDirectory() {
  return UserDirectoryName(static_cast<uint32_t>(geteuid()));
}

TEST(WorkDirectoryTest, IsMadePrivateClaimedAndRemovedWhole) {
  ScopedTempDir dir;
  WorkDirectory work;
  ASSERT_EQ(MakeWorkDirectory(dir.path(), &work), kDosOk);
  long pid = 0;
  ASSERT_TRUE(ReadWorkDirectoryName(work.leaf, &pid)) << work.leaf;
  EXPECT_EQ(pid, getpid());
  // In the user's own directory, made private for it.
  EXPECT_TRUE(work.privateParent);
  EXPECT_EQ(ListDirectory("."), std::vector<std::string>{UserDirectory()});
  EXPECT_EQ(work.path, dir.path() + "/" + UserDirectory() + "/" + work.leaf);
  struct stat st;
  ASSERT_EQ(lstat(UserDirectory().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(work.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(ListDirectory(work.path), std::vector<std::string>{kWorkClaimFile});
  // A run that leaves more than its own files there keeps nothing.
  MakeFileIn(work.path, "-");
  symlink("/etc/passwd", (work.path + "/link").c_str());
  RemoveWorkDirectory(&work);
  EXPECT_TRUE(ListDirectory(UserDirectory()).empty());
  EXPECT_EQ(work.fd, -1);
  // One that leaves only its own keeps the directory, empty, for the
  // next, which takes it over.
  const std::string kept = UserDirectory() + "/" + kKeptWorkDirectory;
  ASSERT_EQ(MakeWorkDirectory(dir.path(), &work), kDosOk);
  MakeFileIn(work.path, "-");
  RemoveWorkDirectory(&work);
  EXPECT_EQ(ListDirectory(UserDirectory()),
            std::vector<std::string>{kKeptWorkDirectory});
  EXPECT_TRUE(ListDirectory(kept).empty());
  ASSERT_EQ(lstat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(MakeWorkDirectory(dir.path(), &work), kDosOk);
  EXPECT_TRUE(work.privateParent);
  EXPECT_EQ(ListDirectory(UserDirectory()),
            std::vector<std::string>{work.leaf});
  EXPECT_EQ(work.inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(ListDirectory(work.path), std::vector<std::string>{kWorkClaimFile});
  // Two at once: the second makes its own, and only one is kept.
  WorkDirectory second;
  ASSERT_EQ(MakeWorkDirectory(dir.path(), &second), kDosOk);
  EXPECT_NE(second.inode, work.inode);
  RemoveWorkDirectory(&work);
  RemoveWorkDirectory(&second);
  EXPECT_EQ(ListDirectory(UserDirectory()),
            std::vector<std::string>{kKeptWorkDirectory});
}

// Someone else (or the user, carelessly) had the user's directory's name
// first: the run works in $TMPDIR itself and leaves what is there alone.
TEST(WorkDirectoryTest, AUserDirectoryThatIsNotPrivateIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string& name)> plant;
    bool needsRoot;
  };
  const Case kCases[] = {
      {"a link to a private directory of the user's",
       [](const std::string& name) { symlink("victim", name.c_str()); }, false},
      {"a file", [](const std::string& name) { WriteFileBytes(name, "x"); },
       false},
      {"a directory of the user's that others may write",
       [](const std::string& name) {
         mkdir(name.c_str(), 0700);
         chmod(name.c_str(), 0777);
       },
       false},
      {"a directory of the user's that others may enter",
       [](const std::string& name) {
         mkdir(name.c_str(), 0700);
         chmod(name.c_str(), 0711);
       },
       false},
      {"another user's private directory",
       [](const std::string& name) {
         mkdir(name.c_str(), 0700);
         EXPECT_EQ(chown(name.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;  // only root can make it
    ScopedTempDir dir;
    mkdir("victim", 0700);
    MakeFileIn("victim", "a");
    c.plant(UserDirectory());
    struct stat before;
    ASSERT_EQ(lstat(UserDirectory().c_str(), &before), 0);
    WorkDirectory work;
    ASSERT_EQ(MakeWorkDirectory(dir.path(), &work), kDosOk);
    EXPECT_FALSE(work.privateParent);
    EXPECT_EQ(work.path, dir.path() + "/" + work.leaf);
    EXPECT_TRUE(PathExists(work.leaf + "/" + kWorkClaimFile));
    RemoveWorkDirectory(&work);
    struct stat after;
    ASSERT_EQ(lstat(UserDirectory().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(ListDirectory("victim"), std::vector<std::string>{"a"});
    std::vector<std::string> left = ListDirectory(".");
    EXPECT_EQ(left, (std::vector<std::string>{UserDirectory(), "victim"}));
    if (S_ISDIR(after.st_mode) && geteuid() == after.st_uid) {
      EXPECT_TRUE(ListDirectory(UserDirectory()).empty());
    }
  }
}

// A killed run's directory of the layout before the user's directory
// (straight in $TMPDIR) goes when the user's directory is made, and every
// time the run falls back to $TMPDIR; a leftover in the user's directory
// goes with the next run.
TEST(WorkDirectoryTest, LeftoversGoWhereverTheyLie) {
  const std::string dead = std::to_string(EndedProcess());
  auto leftover = [](const std::string& path) {
    mkdir(path.c_str(), 0700);
    MakeFileIn(path, "-");
    MakeFileIn(path, kWorkClaimFile);
  };
  struct Case {
    const char* what;
    bool userDirectoryBefore;   // a private one, made by an earlier run
    bool keptBefore;            // with the directory a run kept in it
    bool userDirectoryPlanted;  // a file in its place
    std::string leftoverIn;     // "" for $TMPDIR itself
    bool removed;
  };
  const Case kCases[] = {
      {"a flat one, the user's directory made now", false, false, false, "",
       true},
      {"a flat one, the user's directory planted", false, false, true, "",
       true},
      {"a flat one, the user's directory there already", true, false, false, "",
       false},
      {"one in the user's directory", true, false, false, UserDirectory(),
       true},
      {"one in the user's directory beside a kept one", true, true, false,
       UserDirectory(), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    if (c.userDirectoryBefore) mkdir(UserDirectory().c_str(), 0700);
    if (c.keptBefore) {
      mkdir((UserDirectory() + "/" + kKeptWorkDirectory).c_str(), 0700);
    }
    if (c.userDirectoryPlanted) WriteFileBytes(UserDirectory(), "x");
    std::string path = (c.leftoverIn.empty() ? "" : c.leftoverIn + "/") +
                       "jqt-" + dead + "-AAAAAA";
    leftover(path);
    WorkDirectory work;
    ASSERT_EQ(MakeWorkDirectory(dir.path(), &work), kDosOk);
    EXPECT_EQ(!PathExists(path), c.removed);
    RemoveWorkDirectory(&work);
  }
}

TEST(WorkDirectoryTest, ANameSwappedForALinkLeadsNowhere) {
  // Where the user's directory cannot be used, the work directory lies
  // in $TMPDIR, whose names others may swap.
  ScopedTempDir dir;
  WriteFileBytes(UserDirectory(), "planted");
  mkdir("victim", 0700);
  MakeFileIn("victim", "a");
  WorkDirectory work;
  ASSERT_EQ(MakeWorkDirectory(dir.path(), &work), kDosOk);
  ASSERT_FALSE(work.privateParent);
  int file = openat(work.fd, "-", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(file, 0);
  close(file);
  // Another user with the right to write here swaps the directory for a
  // link to one of the victim's.
  std::string leaf = work.leaf;
  ASSERT_EQ(rename(leaf.c_str(), "moved"), 0);
  ASSERT_EQ(symlink("victim", leaf.c_str()), 0);
  RemoveWorkDirectory(&work);
  EXPECT_EQ(ListDirectory("victim"), std::vector<std::string>{"a"});
  EXPECT_EQ(ReadFileBytes("victim/a"), "kept a");
  struct stat st;
  ASSERT_EQ(lstat(leaf.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The run's own directory was emptied through its descriptor; its name
  // no longer led to it, so it stays for a later run to find.
  EXPECT_TRUE(ListDirectory("moved").empty());
}

TEST(WorkDirectoryTest, OnlyTheLeftoversOfEndedRunsAreRemoved) {
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(getppid());
  struct Case {
    const char* what;
    std::string leaf;
    std::function<void(const std::string& leaf)> make;
    bool removed;
  };
  auto privateDirectory = [](const std::string& leaf) {
    mkdir(leaf.c_str(), 0700);
    MakeFileIn(leaf, "-");
    MakeFileIn(leaf, kWorkClaimFile);
  };
  int heldClaim = -1;
  const Case kCases[] = {
      {"a killed run's directory", "jqt-" + dead + "-AAAAAA", privateDirectory,
       true},
      {"one without its claim file", "jqt-" + dead + "-AAAAAB",
       [](const std::string& leaf) {
         mkdir(leaf.c_str(), 0700);
         MakeFileIn(leaf, "-");
       },
       true},
      {"a live process's", "jqt-" + alive + "-AAAAAC", privateDirectory, false},
      {"a claim held by a live run under a dead number",
       "jqt-" + dead + "-AAAAAD",
       [&](const std::string& leaf) {
         privateDirectory(leaf);
         heldClaim = open((leaf + "/" + kWorkClaimFile).c_str(), O_RDONLY);
         flock(heldClaim, LOCK_EX);
       },
       false},
      {"one that others may enter", "jqt-" + dead + "-AAAAAE",
       [&](const std::string& leaf) {
         privateDirectory(leaf);
         chmod(leaf.c_str(), 0755);
       },
       false},
      {"a link of that form", "jqt-" + dead + "-AAAAAF",
       [](const std::string& leaf) { symlink("victim", leaf.c_str()); }, false},
      {"a file of that form", "jqt-" + dead + "-AAAAAG",
       [](const std::string& leaf) { WriteFileBytes(leaf, "kept"); }, false},
      {"a name of another form", "jqt-" + dead + "-AAAAA", privateDirectory,
       false},
      {"the form without a process number", "jqt-AAAAAH", privateDirectory,
       false},
      {"a user's parent of work directories", "jqt-" + dead, privateDirectory,
       false},
  };
  ScopedTempDir dir;
  mkdir("victim", 0700);
  MakeFileIn("victim", "a");
  for (const Case& c : kCases) c.make(c.leaf);
  int parent = open(".", O_RDONLY | O_DIRECTORY);
  RemoveLeftoverWorkDirectories(parent);
  close(parent);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    struct stat st;
    EXPECT_EQ(lstat(c.leaf.c_str(), &st) != 0, c.removed);
    if (!c.removed && S_ISDIR(st.st_mode)) {
      EXPECT_TRUE(PathExists(c.leaf + "/-"));
    }
  }
  EXPECT_EQ(ListDirectory("victim"), std::vector<std::string>{"a"});
  close(heldClaim);
}

// A filter run moves into its work directory: a name it looked up before,
// relative to where it was, must not be taken as found there.
TEST(StartFilterTest, ForgetsTheNamesLookedUpBeforeTheMove) {
  ScopedTempDir dir;
  MakeFileIn(".", "Xy");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TMPDIR", dir.path().c_str(), 1);
    PosixPlatform platform = MakePlatform();
    if (ResolvePath("xy") != "Xy") _exit(2);
    if (platform.StartFilter(false) != kDosOk) _exit(3);
    _exit(ResolvePath("xy") == "xy" ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: not found before, 3: no filter start, 4: the old lookup kept";
}

}  // namespace
}  // namespace jqt
