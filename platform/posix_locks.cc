// Directory locks of the POSIX platform.
//
// A run holds a lock on each directory it shares with other runs for as
// long as it goes. flock() on the directory itself would do for runs alone,
// but anyone who may read a directory may lock it, and hold it for ever: a
// neighbour could make every run in a 0755 library, or in /tmp, wait
// without end. So the lock is taken on a lock file in the directory,
// kLockFileName, that only those who may change the directory's files can
// open: the directory owner's, readable and writable by that owner, and by
// the directory's group where the group may write in the directory, by no
// one else. Before a run opens it, the file is checked to be such a file
// (regular, no other name, that owner, that mode); it is opened without
// following a link and without waiting on a FIFO, and checked again once
// open. Where it is missing, the directory owner's runs and root's make it,
// exclusively, and give it that owner and mode on the open file. A file
// only ever gains permissions, never loses them: one that was ever open to
// more users than that may still be open in one of their processes, and is
// not used.
//
// Where no such file can be had (a directory others may write in, such as
// /tmp; one the run may not make the file in; a file there that fails the
// checks), the run locks the directory itself, as all runs once did, and
// since anyone may hold that lock it waits for it at most JQT_LOCK_WAIT
// seconds (10 unless set): then the run fails, having changed nothing.
// Each directory has one lock for all runs: a run that locked the
// directory itself looks again, once it has it, for a lock file made
// meanwhile and takes that instead; a run that has just made the lock file
// where the group may write in the directory (or opened it up to the
// group) takes the directory's own lock once too, so that none of the
// group's runs that locked the directory before is still going.
//
// The lock file is never removed: a run that had opened it to wait would
// take a lock on a file no longer there while the next run made another.
//
// A flock lock belongs to the open file, so it goes with the process
// however the process ends. A run never goes on without its locks: runs at
// once that share a directory would take each other's work files. flock
// needs a descriptor opened for reading (one opened with O_PATH gives
// EBADF), so a directory the user may write in and search but not read
// (mode 0300, a 1733 drop box) is not locked: the run then ends before it
// changes anything. Only where the file system offers no locks at all
// does a run go on without them, as every run there must.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/dos_names.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

constexpr int64_t kLockRetryNanoseconds = 5 * 1000 * 1000;
constexpr int64_t kNanosecondsPerMillisecond = 1000 * 1000;
constexpr int64_t kDefaultLockWaitMilliseconds = 10 * 1000;
constexpr int64_t kLongestLockWaitMilliseconds = 24 * 60 * 60 * 1000;
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kGroupToo = S_IRGRP | S_IWGRP;

struct DirectoryLock {
  std::string path;
  struct stat directory = {};
  uint64_t seenIn = 0;  // the moment directory was seen in
  int directoryFd = -1;
  // What the run holds: the lock file, or directoryFd itself.
  int fd = -1;
};

bool SameDirectory(const DirectoryLock& a, const DirectoryLock& b) {
  return a.directory.st_dev == b.directory.st_dev &&
         a.directory.st_ino == b.directory.st_ino;
}

bool LockedBefore(const DirectoryLock& a, const DirectoryLock& b) {
  return std::pair(a.directory.st_dev, a.directory.st_ino) <
         std::pair(b.directory.st_dev, b.directory.st_ino);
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

// Why @a path cannot be locked, in the code the error means.
IoResult LockFailure(const std::string& path, int err) {
  return {DosCodeForErrno(err, path, false), path,
          std::string("cannot be locked: ") + std::strerror(err)};
}

// How long, and why only so long, a run waits for a lock others may hold.
struct BoundedWait {
  LockWait limit;
  std::string why;
};

// What a wait tells the user through the run: @a beforeWaiting once, the
// first time any lock of the call must be waited for.
struct WaitNotice {
  const std::function<void()>& beforeWaiting;
  bool told = false;
};

std::string SecondsText(int64_t milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  if (int64_t part = milliseconds % 1000) {
    std::string digits = std::to_string(1000 + part).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text + (milliseconds == 1000 ? " second" : " seconds");
}

IoResult WaitFailure(const std::string& path, const BoundedWait& wait) {
  std::string held = wait.limit.milliseconds == 0
                         ? "held by another process"
                         : "held by another process for " +
                               SecondsText(wait.limit.milliseconds);
  std::string setting = wait.limit.understood
                            ? "JQT_LOCK_WAIT sets the wait"
                            : "JQT_LOCK_WAIT is no number of seconds, so "
                              "the default was used";
  return {kDosAccessDenied, path,
          "cannot be locked: " + held +
              " (the directory's own lock, which anyone who may read"
              " it can hold: " +
              wait.why + "; " + setting + ")"};
}

// Whether flock's @a err says that the file system offers no such lock
// at all (NFS without its lock service; file systems without locks). No
// run can lock there, so each goes on as runs did before there were
// locks, rather than every one failing.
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

// Sleeps a few milliseconds, no longer than @a left, and gives the time
// slept. Counted rather than read from the clock, which a test (faketime)
// may have stopped.
int64_t PauseUpTo(int64_t left) {
  struct timespec pause = {
      0, static_cast<long>(std::min(left, kLockRetryNanoseconds))};
  struct timespec rest = {0, 0};
  if (nanosleep(&pause, &rest) == 0) return pause.tv_nsec;
  return pause.tv_nsec - rest.tv_nsec;  // a break cut it short
}

// Takes the lock on @a fd, waiting while another process holds it, with no
// end unless @a bounded says how long. Tried again every few milliseconds
// rather than waited for in the kernel: a break that comes just before a
// blocking wait would be missed until the other run ends.
IoResult WaitForLock(Terminal& terminal, int fd, const std::string& path,
                     const BoundedWait* bounded, WaitNotice* notice) {
  if (TryLock(fd)) return kDosOk;
  if (LockingUnsupported(errno)) return kDosOk;
  if (errno != EWOULDBLOCK) return LockFailure(path, errno);
  if (!notice->told) {
    notice->beforeWaiting();
    notice->told = true;
  }
  int64_t left = INT64_MAX;
  if (bounded) left = bounded->limit.milliseconds * kNanosecondsPerMillisecond;
  for (;;) {
    if (terminal.BreakRequested()) return kDosBreak;
    if (left <= 0) return WaitFailure(path, *bounded);
    int64_t slept = PauseUpTo(left);
    if (bounded) left -= std::max<int64_t>(slept, 1);
    if (TryLock(fd)) return kDosOk;
    if (errno != EWOULDBLOCK) return LockFailure(path, errno);
  }
}

// Opens the directory @a directoryPath for locking: kDosOk with
// lock->directoryFd set, or with it -1 when there is nothing to lock (the
// directory is locked already by this process or listed in @a wanted, or it
// cannot be reached at all, so that the run can neither read nor make anything
// in it and fails at its first file there as it would without locks). Any other
// directory that cannot be opened fails.
IoResult OpenDirectoryToLock(const std::string& directoryPath,
                             const std::vector<DirectoryLock>& wanted,
                             DirectoryLock* lock) {
  lock->path = directoryPath;
  const char* directory = lock->path.c_str();
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (faccessat(AT_FDCWD, directory, X_OK, AT_EACCESS) != 0) return kDosOk;
    return LockFailure(lock->path, err);
  }
  if (fstat(fd, &lock->directory) != 0) {
    int err = errno;
    close(fd);
    return LockFailure(lock->path, err);
  }
  lock->seenIn = CurrentMoment();
  if (AlreadyListed(HeldLocks(), *lock) || AlreadyListed(wanted, *lock)) {
    close(fd);
  } else {
    lock->directoryFd = fd;
  }
  return kDosOk;
}

// The permission bits of the directory's lock file: for those who may
// change the files in it.
mode_t LockFileModeFor(const struct stat& directory) {
  return (directory.st_mode & S_IWGRP) ? kOwnerOnly | kGroupToo : kOwnerOnly;
}

// What keeps a file from being the lock file of a directory.
enum class Flaw {
  kNone,
  kLink,
  kNotRegular,
  kSecondName,
  kOwner,
  kTooOpen,
  kGroup,
  kTooClosed,
};

const char* TextOf(Flaw flaw) {
  switch (flaw) {
    case Flaw::kNone:
      break;
    case Flaw::kLink:
      return "a symbolic link";
    case Flaw::kNotRegular:
      return "not a regular file";
    case Flaw::kSecondName:
      return "a file with another name";
    case Flaw::kOwner:
      return "not the directory owner's";
    case Flaw::kTooOpen:
      return "open to more users than may change the directory's files";
    case Flaw::kGroup:
      return "not of the directory's group";
    case Flaw::kTooClosed:
      return "closed to some who may change the directory's files";
  }
  return "";
}

Flaw FlawOf(const struct stat& file, const struct stat& directory) {
  if (S_ISLNK(file.st_mode)) return Flaw::kLink;
  if (!S_ISREG(file.st_mode)) return Flaw::kNotRegular;
  if (file.st_nlink != 1) return Flaw::kSecondName;
  if (file.st_uid != directory.st_uid) return Flaw::kOwner;
  mode_t mode = LockFileModeFor(directory);
  mode_t bits = file.st_mode & 07777;
  if (bits & ~mode) return Flaw::kTooOpen;
  if ((mode & kGroupToo) && file.st_gid != directory.st_gid) {
    return Flaw::kGroup;
  }
  return bits == mode ? Flaw::kNone : Flaw::kTooClosed;
}

// Whether this run may make the lock file of @a directory, or open it up
// to the group: the file is to be the directory owner's.
bool MayMakeLockFile(const struct stat& directory) {
  uid_t self = geteuid();
  return self == 0 || self == directory.st_uid;
}

// Whether a lock file that fails the checks only as @a flaw says may be
// opened up to the directory's group: it must never have been open to
// anyone who is not to have it.
bool MayOpenUp(const struct stat& file, Flaw flaw) {
  return flaw == Flaw::kTooClosed ||
         (flaw == Flaw::kGroup && (file.st_mode & 07777 & ~kOwnerOnly) == 0);
}

// Gives the open file @a fd the owner, group and mode of the directory's
// lock file; false (errno set) when the system will not.
bool MakeLockFileOf(int fd, const struct stat& directory) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  mode_t mode = LockFileModeFor(directory);
  bool ownerWrong = st.st_uid != directory.st_uid;
  bool groupWrong = (mode & kGroupToo) && st.st_gid != directory.st_gid;
  if ((ownerWrong || groupWrong) &&
      fchown(fd, directory.st_uid, directory.st_gid) != 0) {
    return false;
  }
  return fchmod(fd, mode) == 0;
}

// A lock file to hold: fd >= 0, or why there is none (unusable).
struct LockFile {
  int fd = -1;
  // Made or opened up by this run where runs may have locked the directory
  // itself in its place until now, and may still be going.
  bool made = false;
  std::string unusable;
};

std::string LockFileText(const char* what) {
  return std::string("its lock file ") + std::string(kLockFileName) + " is " +
         what;
}

// Makes the lock file, which was missing: kDosOk with file->fd, or with
// file->unusable; kDosNoMoreFiles when another run made it meanwhile.
IoResult MakeLockFile(const DirectoryLock& lock, LockFile* file) {
  const char* name = kLockFileName.data();
  int fd =
      openat(lock.directoryFd, name,
             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) return kDosNoMoreFiles;
    if (err != EACCES && err != EPERM && err != EROFS && err != ENOSPC &&
        err != EDQUOT) {
      return LockFailure(lock.path, err);
    }
    file->unusable =
        LockFileText("missing and cannot be made: ") + std::strerror(err);
    return kDosOk;
  }
  if (!MakeLockFileOf(fd, lock.directory)) {
    // Not usable as it is, and no other run uses it: it goes again.
    file->unusable = LockFileText("missing and cannot be given its owner: ") +
                     std::strerror(errno);
    struct stat made;
    struct stat there;
    if (fstat(fd, &made) == 0 &&
        fstatat(lock.directoryFd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == there.st_dev && made.st_ino == there.st_ino) {
      unlinkat(lock.directoryFd, name, 0);
    }
    close(fd);
    return kDosOk;
  }
  file->fd = fd;
  // Where only the owner may write in the directory, the runs that change
  // its files are the owner's and root's, which make the file themselves:
  // they did without it only where it could not be made at all (a full
  // disk, a read-only file system), and such a run makes no file either.
  // Where the group may write in it, the group's runs do without the file
  // until the owner's run makes it.
  file->made = (lock.directory.st_mode & S_IWGRP) != 0;
  return kDosOk;
}

// Opens the lock file that fstatat found as @a found: kDosOk with file->fd,
// or with file->unusable; kDosNoMoreFiles when it changed meanwhile.
IoResult OpenLockFile(const DirectoryLock& lock, const struct stat& found,
                      bool openUp, LockFile* file) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const char* name = kLockFileName.data();
  // Open for writing where it can be: NFS takes an flock lock only so.
  int fd = openat(lock.directoryFd, name, O_RDWR | flags);
  if (fd < 0 && errno == EROFS) {
    fd = openat(lock.directoryFd, name, O_RDONLY | flags);
  }
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ELOOP) return kDosNoMoreFiles;
    if (err != EACCES && err != EPERM) return LockFailure(lock.path, err);
    file->unusable = LockFileText("not open to this user");
    return kDosOk;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || opened.st_dev != found.st_dev ||
      opened.st_ino != found.st_ino) {
    close(fd);
    return kDosNoMoreFiles;
  }
  Flaw flaw = FlawOf(opened, lock.directory);
  if (flaw != Flaw::kNone && openUp && MayOpenUp(opened, flaw)) {
    if (!MakeLockFileOf(fd, lock.directory)) {
      file->unusable = LockFileText(TextOf(flaw)) +
                       " and cannot be opened to them: " + std::strerror(errno);
      close(fd);
      return kDosOk;
    }
    file->made = true;
    flaw = Flaw::kNone;
  }
  if (flaw != Flaw::kNone) {
    close(fd);
    return kDosNoMoreFiles;  // changed between the look and the open
  }
  file->fd = fd;
  return kDosOk;
}

// Opens the directory's lock file where it is there and passes every check
// as it is, the case of nearly every run: the checks are made on the open
// file itself, so nothing need be looked at first. False, with nothing
// left open, for everything else.
bool OpenSoundLockFile(const DirectoryLock& lock, LockFile* file) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const char* name = kLockFileName.data();
  int fd = openat(lock.directoryFd, name, O_RDWR | flags);
  if (fd < 0 && errno == EROFS) {
    fd = openat(lock.directoryFd, name, O_RDONLY | flags);
  }
  if (fd < 0) return false;
  struct stat opened;
  if (fstat(fd, &opened) != 0 ||
      FlawOf(opened, lock.directory) != Flaw::kNone) {
    close(fd);
    return false;
  }
  file->fd = fd;
  return true;
}

// Finds the directory's lock file, or makes it (or opens it up to the
// group) where @a mayMake and this run may: kDosOk with file->fd or with
// file->unusable; another code when the directory cannot be looked at.
IoResult GetLockFile(const DirectoryLock& lock, bool mayMake, LockFile* file) {
  if (OpenSoundLockFile(lock, file)) return kDosOk;
  // Again from the start when the name changes under the run: another run
  // made the file, or a neighbour keeps swapping it.
  for (int tries = 0; tries < 3; ++tries) {
    struct stat found;
    IoResult code = kDosNoMoreFiles;
    if (fstatat(lock.directoryFd, kLockFileName.data(), &found,
                AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == EACCES) {
        // Not searchable: the run cannot open any file in it either.
        file->unusable = LockFileText("out of reach: Permission denied");
        return kDosOk;
      }
      if (errno != ENOENT) return LockFailure(lock.path, errno);
      if (!mayMake || !MayMakeLockFile(lock.directory)) {
        file->unusable = LockFileText(
            "missing, and only the directory's"
            " owner makes it");
        return kDosOk;
      }
      code = MakeLockFile(lock, file);
    } else if (Flaw flaw = FlawOf(found, lock.directory); flaw != Flaw::kNone) {
      bool openUp =
          mayMake && MayMakeLockFile(lock.directory) && MayOpenUp(found, flaw);
      if (!openUp) {
        file->unusable = LockFileText(TextOf(flaw));
        return kDosOk;
      }
      code = OpenLockFile(lock, found, true, file);
    } else {
      code = OpenLockFile(lock, found, false, file);
    }
    if (code != kDosNoMoreFiles) return code;
  }
  file->unusable = LockFileText("changed each time it was looked at");
  return kDosOk;
}

// Holds @a file, the directory's lock file, as the run's lock of it.
IoResult HoldLockFile(Terminal& terminal, DirectoryLock& lock,
                      const LockFile& file, const LockWait& limit,
                      WaitNotice* notice) {
  lock.fd = file.fd;
  IoResult code = WaitForLock(terminal, file.fd, lock.path, nullptr, notice);
  if (code != kDosOk || !file.made) return code;
  BoundedWait wait = {limit,
                      "a run that locked the directory itself before its lock"
                      " file was there may still be going"};
  code = WaitForLock(terminal, lock.directoryFd, lock.path, &wait, notice);
  if (code == kDosOk) flock(lock.directoryFd, LOCK_UN);
  return code;
}

// Holds the directory itself, since no lock file of it can be had, for
// the reason @a why; then takes the lock file instead if one was made in
// the meantime.
IoResult HoldDirectory(Terminal& terminal, DirectoryLock& lock, std::string why,
                       const LockWait& limit, WaitNotice* notice) {
  lock.fd = lock.directoryFd;
  BoundedWait wait = {limit, std::move(why)};
  IoResult code =
      WaitForLock(terminal, lock.directoryFd, lock.path, &wait, notice);
  if (code != kDosOk || (lock.directory.st_mode & S_IWOTH)) return code;
  LockFile later;
  code = GetLockFile(lock, false, &later);
  if (code != kDosOk || later.fd < 0) return code;
  flock(lock.directoryFd, LOCK_UN);
  return HoldLockFile(terminal, lock, later, limit, notice);
}

// Takes the lock of one directory, opened by OpenDirectoryToLock.
IoResult TakeLock(Terminal& terminal, DirectoryLock& lock,
                  const LockWait& limit, WaitNotice* notice) {
  // Anyone may make or swap files there, so no file there keeps anyone
  // out: only the directory itself is locked.
  if (lock.directory.st_mode & S_IWOTH) {
    return HoldDirectory(terminal, lock, "others may write in it", limit,
                         notice);
  }
  LockFile file;
  IoResult code = GetLockFile(lock, true, &file);
  if (code != kDosOk) return code;
  if (file.fd >= 0) return HoldLockFile(terminal, lock, file, limit, notice);
  return HoldDirectory(terminal, lock, file.unusable, limit, notice);
}

}  // namespace

LockWait LockWaitFrom(std::string_view text) {
  LockWait wait = {kDefaultLockWaitMilliseconds, true};
  if (text.empty()) return wait;
  int64_t milliseconds = 0;
  int64_t scale = 1000;  // milliseconds per unit of the next digit
  bool digits = false;
  bool point = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return {kDefaultLockWaitMilliseconds, false};
    digits = true;
    int64_t digit = c - '0';
    if (!point) {
      milliseconds = std::min(milliseconds * 10 + digit * 1000,
                              kLongestLockWaitMilliseconds);
    } else {
      scale /= 10;
      milliseconds += digit * scale;
    }
  }
  if (!digits) return {kDefaultLockWaitMilliseconds, false};
  wait.milliseconds = std::min(milliseconds, kLongestLockWaitMilliseconds);
  return wait;
}

IoResult PosixPlatform::LockDirectoriesOf(
    const std::vector<std::string>& names,
    const std::function<void()>& beforeWaiting) {
  // Every directory is opened before any is locked, so that one that
  // cannot be fails the run before it has waited for another, or made
  // any lock file.
  std::vector<DirectoryLock> wanted;
  // Names in one directory (the work files and the message, often) are
  // spelt with one directory path: that one is opened once. A directory
  // reached by other paths as well is told by its device and inode.
  std::vector<std::string> seen;
  for (const std::string& name : names) {
    // Only the directory is locked: the file itself need not be looked up.
    std::string directory = DirectoryPathFor(name);
    if (directory.empty()) directory.assign(1, '.');
    if (std::find(seen.begin(), seen.end(), directory) != seen.end()) {
      continue;
    }
    seen.push_back(directory);
    DirectoryLock lock;
    IoResult code = OpenDirectoryToLock(directory, wanted, &lock);
    if (code != kDosOk) {
      for (const DirectoryLock& opened : wanted) close(opened.directoryFd);
      return code;
    }
    if (lock.directoryFd >= 0) wanted.push_back(lock);
  }
  std::sort(wanted.begin(), wanted.end(), LockedBefore);
  const LockWait limit =
      LockWaitFrom(PosixPlatform::GetEnvironmentValue("JQT_LOCK_WAIT"));
  // What the run says before it waits must show while it waits.
  const std::function<void()> tellOfWait = [&] {
    beforeWaiting();
    FlushConsole();
  };
  WaitNotice notice = {tellOfWait};
  for (size_t i = 0; i < wanted.size(); ++i) {
    // Held once taken, even when a later one fails or is broken off: the
    // process is about to end then.
    HeldLocks().push_back(wanted[i]);
    IoResult code = TakeLock(*this, HeldLocks().back(), limit, &notice);
    if (code != kDosOk) {
      for (size_t j = i + 1; j < wanted.size(); ++j) {
        close(wanted[j].directoryFd);
      }
      return code;
    }
    // Held open for good: the directory's listing is read through it.
    const DirectoryLock& held = HeldLocks().back();
    KeepOpenDirectory(held.path, held.directoryFd, held.directory, held.seenIn);
  }
  // While this run waited, the run before it made, renamed and removed
  // names in these directories: what was looked up before is looked up
  // again.
  if (notice.told) ForgetNameLookups();
  return kDosOk;
}

}  // namespace jqt
