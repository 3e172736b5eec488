// The private work directory of a filter run (platform/posix_filter.h):
// made, claimed, emptied and removed through descriptors only.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_rules.h"
#include "platform/entry_facts.h"
#include "platform/posix_filter.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

// The DOS code of the call on @a path that just failed, noted with the
// system's reason.
IoResult FailedOn(const std::string& path, bool writing) {
  int err = errno;
  return {DosCodeForErrno(err, path, writing), path, std::strerror(err)};
}

// How many fresh names are tried for the work directory before giving up:
// each one taken already, or swapped before it could be claimed, costs one.
constexpr int kWorkDirectoryAttempts = 100;

// Six letters or digits that no one can guess, for a work directory's
// name: from the system's random source, else from the clocks.
std::string RandomLetters() {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t bits = 0;
  // One call, where the system has it, rather than opening its device.
  if (getentropy(&bits, sizeof bits) != 0) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    static uint64_t counter = 0;
    bits = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
           static_cast<uint64_t>(now.tv_sec) ^ ++counter << 32;
  }
  std::string letters;
  for (size_t i = 0; i < kWorkDirectoryMarks; ++i) {
    letters += kAlphabet[bits % 62];
    bits /= 62;
  }
  return letters;
}

// The names in the directory @a fd, read through a descriptor of its own
// so that @a fd keeps its offset.
std::vector<std::string> ListEntries(int fd) {
  std::vector<std::string> names;
  int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return names;
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    close(listFd);
    return names;
  }
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool SameFile(const struct stat& st, uint64_t device, uint64_t inode) {
  return static_cast<uint64_t>(st.st_dev) == device &&
         static_cast<uint64_t>(st.st_ino) == inode;
}

// Removes each entry of the directory @a fd that is a file of the user's
// own on the directory's device, through the descriptor: unlinkat takes
// the entry alone, so a link there goes and what it leads to stays, and
// nothing outside the directory is reached. Directories (a run makes none)
// are left.
void EmptyDirectory(int fd, uint64_t device) {
  uid_t user = geteuid();
  for (const std::string& name : ListEntries(fd)) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) || st.st_uid != user ||
        static_cast<uint64_t>(st.st_dev) != device) {
      continue;
    }
    unlinkat(fd, name.c_str(), 0);
  }
}

// Removes the directory @a leaf of @a parentFd if it is still the one with
// @a device and @a inode (and empty: rmdir takes no other): false when it
// stays.
bool RemoveDirectoryIfSame(int parentFd, const std::string& leaf,
                           uint64_t device, uint64_t inode) {
  struct stat st;
  return fstatat(parentFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode) && SameFile(st, device, inode) &&
         unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR) == 0;
}

// Removes the run's own directory @a work, emptied: in the user's own
// directory, where no one else can have swapped its name, at once;
// elsewhere only while its name still leads to it. False when it stays.
bool RemoveOwnDirectory(const WorkDirectory& work) {
  if (work.privateParent) {
    return unlinkat(work.parentFd, work.leaf.c_str(), AT_REMOVEDIR) == 0;
  }
  return RemoveDirectoryIfSame(work.parentFd, work.leaf, work.device,
                               work.inode);
}

// Whether a process with the number @a pid is alive (or may be: one that
// cannot be signalled, another user's, counts as alive).
bool ProcessAlive(long pid) {
  return pid == static_cast<long>(getpid()) ||
         kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Whether the claim file in the directory @a fd is locked by a live run.
// Without a claim file, or where the file system has no such locks, the
// process number has told already.
bool ClaimHeld(int fd, int* claimFd) {
  *claimFd = openat(fd, kWorkClaimFile,
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (*claimFd < 0) return false;
  int result;
  do {
    result = flock(*claimFd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result != 0 && errno == EWOULDBLOCK;
}

// Removes the directory @a leaf of @a parentFd, under a work directory's
// name whose process is @a processAlive, if it is a leftover
// (IsLeftoverWorkDirectory): looked at by its name, then again once
// opened, and only then is its claim tried.
void RemoveLeftover(int parentFd, const std::string& leaf, bool processAlive) {
  struct stat named;
  if (fstatat(parentFd, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !IsLeftoverWorkDirectory(EntryFactsOf(named), processAlive, false)) {
    return;
  }
  int fd = openat(parentFd, leaf.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  int claimFd = -1;
  uint64_t device = static_cast<uint64_t>(named.st_dev);
  uint64_t inode = static_cast<uint64_t>(named.st_ino);
  if (fstat(fd, &opened) == 0 && SameFile(opened, device, inode) &&
      IsLeftoverWorkDirectory(EntryFactsOf(opened), processAlive,
                              ClaimHeld(fd, &claimFd))) {
    EmptyDirectory(fd, device);
    RemoveDirectoryIfSame(parentFd, leaf, device, inode);
  }
  if (claimFd >= 0) close(claimFd);
  close(fd);
}

// What ClaimWorkDirectory gives for a name that does not lead to the
// directory just made.
constexpr DosCode kNotOurs = static_cast<DosCode>(-1);

// Opens the directory just made (or taken over, kept empty) as @a work's
// leaf and claims it: it must be a private directory of the user's own,
// and (in $TMPDIR) empty but for the claim file, which the run makes
// exclusively and locks. kDosOk, kNotOurs, or the code of a failure.
IoResult ClaimWorkDirectory(WorkDirectory* work) {
  int fd = openat(work->parentFd, work->leaf.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return kNotOurs;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return FailedOn(work->path, false);
  }
  // A umask may have taken the owner's own rights.
  if (S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 0700) != 0700 && fchmod(fd, st.st_mode | 0700) == 0) {
    st.st_mode |= 0700;
  }
  if (!IsPrivateDirectory(EntryFactsOf(st))) {
    close(fd);
    return kNotOurs;
  }
  int claimFd =
      openat(fd, kWorkClaimFile,
             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (claimFd < 0) {
    int err = errno;
    close(fd);
    errno = err;
    return err == EEXIST ? kNotOurs : FailedOn(work->path, true);
  }
  // Where the file system has no such locks, the process number in the
  // name alone keeps later runs away.
  flock(claimFd, LOCK_EX | LOCK_NB);
  work->fd = fd;
  work->claimFd = claimFd;
  work->device = static_cast<uint64_t>(st.st_dev);
  work->inode = static_cast<uint64_t>(st.st_ino);
  // In $TMPDIR, someone who may rename its entries could have swapped in
  // another directory of the user's (a live run's): its files stay. No one
  // else enters the user's own directory, where a fresh name is the run's
  // and a kept directory was empty.
  if (!work->privateParent &&
      ListEntries(fd) != std::vector<std::string>{kWorkClaimFile}) {
    unlinkat(fd, kWorkClaimFile, 0);
    close(claimFd);
    close(fd);
    work->fd = work->claimFd = -1;
    return kNotOurs;
  }
  return kDosOk;
}

// Whether a directory with @a links names may hold directories besides
// the @a known ones: a directory has two names (its own entry and ".")
// and one more for each directory in it, where the file system counts
// them so; one that does not (btrfs gives 1) is read through. Listing the
// user's directory, when no run left anything there, is most of what a
// sweep costs.
bool MayHoldDirectories(uint64_t links, uint64_t known) {
  return links != 2 + known;
}

// The user's own parent of work directories, @a name in $TMPDIR (@a tmpFd),
// opened without following a link and made when missing (*made): its
// descriptor, or -1 when it cannot be made or is not a private directory of the
// user's own. Someone else may have planted the name first (a link, a
// directory of theirs, a file) or the user may have opened it to others:
// nothing is changed then, and the run works in $TMPDIR itself.
int OpenUserDirectory(int tmpFd, const std::string& name, struct stat* st,
                      bool* made) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  *made = false;
  int fd = openat(tmpFd, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (mkdirat(tmpFd, name.c_str(), 0700) == 0) {
      *made = true;
    } else if (errno != EEXIST) {
      return -1;
    }
    fd = openat(tmpFd, name.c_str(), kFlags);
  }
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !IsPrivateDirectory(EntryFactsOf(*st))) {
    close(fd);
    return -1;
  }
  // A umask may have taken the owner's own rights.
  if ((st->st_mode & 0700) != 0700) fchmod(fd, st->st_mode | 0700);
  return fd;
}

// Opens the directory @a tmpDir's work directories go in: the user's own
// there, else @a tmpDir itself, on *parentFd with its path in *parent, and
// sweeps the leftovers of killed runs in $TMPDIR where they may lie. For
// a user's directory that was there already, *links is its number of
// names, to tell whether it needs a sweep of its own; else 0.
IoResult OpenWorkParent(const std::string& tmpDir, int* parentFd,
                        std::string* parent, bool* privateParent,
                        uint64_t* links) {
  int tmpFd = open(tmpDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tmpFd < 0) return FailedOn(tmpDir, true);
  const std::string userDirName =
      UserDirectoryName(static_cast<uint32_t>(geteuid()));
  struct stat userDir;
  bool userDirMade = false;
  int userFd = OpenUserDirectory(tmpFd, userDirName, &userDir, &userDirMade);
  *privateParent = userFd >= 0;
  *parent = tmpDir;
  *links = 0;
  if (userFd < 0) {
    RemoveLeftoverWorkDirectories(tmpFd);
    *parentFd = tmpFd;
    return kDosOk;
  }
  parent->append("/").append(userDirName);
  // One made just now holds nothing, but $TMPDIR may hold what runs left
  // before there was one (after an upgrade, or a reboot that emptied it).
  if (userDirMade) {
    RemoveLeftoverWorkDirectories(tmpFd);
  } else {
    *links = static_cast<uint64_t>(userDir.st_nlink);
  }
  close(tmpFd);
  *parentFd = userFd;
  return kDosOk;
}

}  // namespace

void RemoveLeftoverWorkDirectories(int parentFd) {
  for (const std::string& leaf : ListEntries(parentFd)) {
    long pid = 0;
    if (ReadWorkDirectoryName(leaf, &pid)) {
      RemoveLeftover(parentFd, leaf, ProcessAlive(pid));
    }
  }
}

IoResult MakeWorkDirectory(const std::string& tmpDir, WorkDirectory* made) {
  int parentFd = -1;
  std::string parent;
  bool privateParent = false;
  uint64_t links = 0;
  IoResult opened =
      OpenWorkParent(tmpDir, &parentFd, &parent, &privateParent, &links);
  if (opened != kDosOk) return opened;
  for (int attempt = 0; attempt < kWorkDirectoryAttempts; ++attempt) {
    WorkDirectory work;
    work.parentFd = parentFd;
    work.privateParent = privateParent;
    work.leaf = std::string(kWorkDirectoryPrefix) + std::to_string(getpid()) +
                "-" + RandomLetters();
    work.path = parent + "/" + work.leaf;
    // The directory an earlier run kept is taken over by its new name, at
    // once, so that no other run takes it too; making a directory and
    // removing it costs the file system many times as much.
    bool reused = privateParent && attempt == 0 &&
                  renameat2(parentFd, kKeptWorkDirectory, parentFd,
                            work.leaf.c_str(), RENAME_NOREPLACE) == 0;
    if (!reused && mkdirat(parentFd, work.leaf.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      IoResult code = FailedOn(work.path, true);
      close(parentFd);
      return code;
    }
    IoResult code = ClaimWorkDirectory(&work);
    if (code == kDosOk) {
      // Killed runs' leftovers in the user's directory, besides the kept
      // directory (now this run's).
      if (links != 0 && MayHoldDirectories(links, reused ? 1 : 0)) {
        RemoveLeftoverWorkDirectories(parentFd);
      }
      *made = work;
      return kDosOk;
    }
    if (code != kNotOurs) {
      close(parentFd);
      return code;
    }
  }
  close(parentFd);
  return {kDosAccessDenied, parent,
          "no private work directory could be made there"};
}

void RemoveWorkDirectory(WorkDirectory* work) {
  if (work->fd >= 0) {
    // What a run leaves there as a rule goes by its name, through the
    // descriptor: the spool, the lock file of the merge (run in this
    // directory) and the claim. unlinkat takes a name alone, and no one
    // else may write in the directory. Only one that still holds more is
    // read through.
    for (std::string_view name : {std::string_view(kSpoolFile), kLockFileName,
                                  std::string_view(kWorkClaimFile)}) {
      unlinkat(work->fd, std::string(name).c_str(), 0);
    }
    // In the user's directory it is kept for the next run when it is
    // empty, unless one is kept already.
    bool kept = work->privateParent && ListEntries(work->fd).empty() &&
                renameat2(work->parentFd, work->leaf.c_str(), work->parentFd,
                          kKeptWorkDirectory, RENAME_NOREPLACE) == 0;
    if (!kept && !RemoveOwnDirectory(*work)) {
      EmptyDirectory(work->fd, work->device);
      RemoveOwnDirectory(*work);
    }
    close(work->fd);
  }
  if (work->claimFd >= 0) close(work->claimFd);
  if (work->parentFd >= 0) close(work->parentFd);
  *work = WorkDirectory{};
}

}  // namespace jqt
