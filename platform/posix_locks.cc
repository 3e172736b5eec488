// Directory locks of the POSIX platform: flock() on the directory itself.
// Such a lock belongs to the open directory, so it goes with the process
// however the process ends, and nothing is left on disk to clean up.
//
// A run never goes on without its locks: runs at once that share a
// directory would take each other's work files. flock needs a descriptor
// opened for reading (one opened with O_PATH gives EBADF, and no other way
// of opening a directory, nor reopening "." or /proc/self/fd, gets round
// the read permission), so a directory the user may write in and search
// but not read (mode 0300, a 1733 drop box) cannot be locked: the run then
// ends before it changes anything. Only where the file system offers no
// directory locks at all does a run go on without them, as every run there
// must.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos_names.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

constexpr long kLockRetryNanoseconds = 5 * 1000 * 1000;

struct DirectoryLock {
  std::string path;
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

// Notes why @a path cannot be locked, in the code the error means.
int LockFailure(const std::string& path, int err) {
  int code = DosCodeForErrno(err, path, false);
  NoteFailure(code, path,
              std::string("cannot be locked: ") + std::strerror(err));
  return code;
}

// Opens the directory of @a path for locking: kDosOk with lock->fd set, or
// with lock->fd -1 when there is nothing to lock (the directory is locked
// already by this process or listed in @a wanted, or it cannot be reached
// at all, so that the run can neither read nor make anything in it and
// fails at its first file there as it would without locks). Any other
// directory that cannot be opened fails.
int OpenDirectoryToLock(const std::string& path,
                        const std::vector<DirectoryLock>& wanted,
                        DirectoryLock* lock) {
  lock->path = DirectoryOf(path);
  if (lock->path.empty()) lock->path.assign(1, '.');
  const char* directory = lock->path.c_str();
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (faccessat(AT_FDCWD, directory, X_OK, AT_EACCESS) != 0) return kDosOk;
    return LockFailure(lock->path, err);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return LockFailure(lock->path, err);
  }
  lock->device = st.st_dev;
  lock->inode = st.st_ino;
  if (AlreadyListed(HeldLocks(), *lock) || AlreadyListed(wanted, *lock)) {
    close(fd);
  } else {
    lock->fd = fd;
  }
  return kDosOk;
}

// Whether flock's @a err says that the directory's file system offers no
// such lock at all (NFS, where flock becomes a byte-range lock that wants
// a descriptor open for writing; file systems without locks). No run can
// lock a directory there, so each goes on as runs did before there were
// locks, rather than every run there failing.
bool LockingUnsupported(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == EBADF || err == EINVAL;
}

// Tries for the lock once, again while a signal cuts the call short. True
// when taken; else errno says why.
bool TryLock(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Takes the lock, waiting while another process holds it (@a beforeWaiting
// is called first, unless @a toldOfWait says it was called already).
int TakeLock(Platform& platform, const DirectoryLock& lock,
             const std::function<void()>& beforeWaiting, bool* toldOfWait) {
  if (TryLock(lock.fd)) return kDosOk;
  if (LockingUnsupported(errno)) return kDosOk;
  if (errno != EWOULDBLOCK) return LockFailure(lock.path, errno);
  if (!*toldOfWait) {
    beforeWaiting();
    *toldOfWait = true;
  }
  // Tried again every few milliseconds rather than waited for in the
  // kernel: a break that comes just before a blocking wait would be
  // missed until the other run ends.
  while (!TryLock(lock.fd)) {
    if (errno != EWOULDBLOCK) return LockFailure(lock.path, errno);
    if (platform.BreakRequested()) return kDosBreak;
    struct timespec pause = {0, kLockRetryNanoseconds};
    nanosleep(&pause, nullptr);  // a break cuts it short
  }
  return kDosOk;
}

}  // namespace

int PosixPlatform::LockDirectoriesOf(
    const std::vector<std::string>& names,
    const std::function<void()>& beforeWaiting) {
  // Every directory is opened before any is locked, so that one that
  // cannot be fails the run before it has waited for another.
  std::vector<DirectoryLock> wanted;
  for (const std::string& name : names) {
    DirectoryLock lock;
    int code = OpenDirectoryToLock(PathFor(name), wanted, &lock);
    if (code != kDosOk) {
      for (const DirectoryLock& opened : wanted) close(opened.fd);
      return code;
    }
    if (lock.fd >= 0) wanted.push_back(lock);
  }
  std::sort(wanted.begin(), wanted.end(), LockedBefore);
  bool toldOfWait = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    // Held once taken, even when a later one fails or is broken off: the
    // process is about to end then.
    HeldLocks().push_back(wanted[i]);
    int code = TakeLock(*this, wanted[i], beforeWaiting, &toldOfWait);
    if (code != kDosOk) {
      for (size_t j = i + 1; j < wanted.size(); ++j) close(wanted[j].fd);
      return code;
    }
  }
  return kDosOk;
}

}  // namespace jqt
