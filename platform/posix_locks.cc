// Directory locks of the POSIX platform: flock() on the directory itself.
// Such a lock belongs to the open directory, so it goes with the process
// however the process ends, and nothing is left on disk to clean up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/dos_names.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

constexpr long kLockRetryNanoseconds = 5 * 1000 * 1000;

struct DirectoryLock {
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
};

bool SameDirectory(const DirectoryLock& a, const DirectoryLock& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool LockedBefore(const DirectoryLock& a, const DirectoryLock& b) {
  return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
}

// The locks this process holds, kept open until it ends. A second lock on
// one directory would wait for the first, so each is taken once.
std::vector<DirectoryLock>& HeldLocks() {
  static std::vector<DirectoryLock> held;
  return held;
}

bool AlreadyListed(const std::vector<DirectoryLock>& locks,
                   const DirectoryLock& lock) {
  return std::any_of(locks.begin(), locks.end(), [&](const DirectoryLock& l) {
    return SameDirectory(l, lock);
  });
}

// Opens the directory of @a path for locking; false when it cannot be
// opened, or is locked already by this process or listed in @a wanted.
bool OpenDirectoryToLock(const std::string& path,
                         const std::vector<DirectoryLock>& wanted,
                         DirectoryLock* lock) {
  std::string directory = DirectoryOf(path);
  if (directory.empty()) directory.assign(1, '.');
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    lock->device = st.st_dev;
    lock->inode = st.st_ino;
    lock->fd = fd;
    if (!AlreadyListed(HeldLocks(), *lock) && !AlreadyListed(wanted, *lock)) {
      return true;
    }
  }
  close(fd);
  return false;
}

}  // namespace

int PosixPlatform::LockDirectoriesOf(
    const std::vector<std::string>& names,
    const std::function<void()>& beforeWaiting) {
  std::vector<DirectoryLock> wanted;
  for (const std::string& name : names) {
    DirectoryLock lock;
    if (OpenDirectoryToLock(PathFor(name), wanted, &lock)) {
      wanted.push_back(lock);
    }
  }
  std::sort(wanted.begin(), wanted.end(), LockedBefore);
  bool toldOfWait = false;
  for (const DirectoryLock& lock : wanted) {
    // Held once taken, even when a later one is broken off: the process
    // is about to end then.
    HeldLocks().push_back(lock);
    if (flock(lock.fd, LOCK_EX | LOCK_NB) == 0) continue;
    if (errno != EWOULDBLOCK) continue;  // no locks on this file system
    if (!toldOfWait) {
      beforeWaiting();
      toldOfWait = true;
    }
    // Tried again every few milliseconds rather than waited for in the
    // kernel: a break that comes just before a blocking wait would be
    // missed until the other run ends.
    while (flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      if (BreakRequested()) return kDosBreak;
      struct timespec pause = {0, kLockRetryNanoseconds};
      nanosleep(&pause, nullptr);  // a break cuts it short
    }
  }
  return kDosOk;
}

}  // namespace jqt
