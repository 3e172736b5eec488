// File services of the POSIX platform: DOS names, DOS failure codes and the
// DOS read-only attribute, which holds here for every user, root included.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_rules.h"
#include "platform/dos_names.h"
#include "platform/entry_facts.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

enum class Entry { kMissing, kFile, kReadOnlyFile, kDirectory };

// Declared first in every call that makes, renames or removes a name:
// what the name lookups kept is dropped when the call returns, whatever
// it did, so that no later lookup answers from before the change.
struct NameChange {
  NameChange() = default;
  NameChange(const NameChange&) = delete;
  NameChange& operator=(const NameChange&) = delete;
  ~NameChange() { ForgetNameLookups(); }
};

// The status of an open file, or of the file a name leads to, as the run
// saw it in one moment (CurrentMoment): within that moment it is not
// looked at again. A file closed is forgotten, since its descriptor's
// number goes to the next file opened.
struct SeenStatus {
  int fd = -1;       // the open file, or -1 for a name
  std::string path;  // the name, for a name
  struct stat status = {};
  uint64_t moment = 0;
  uint64_t look = 0;  // which look it was (NextLook)
};

std::vector<SeenStatus>& SeenStatuses() {
  static std::vector<SeenStatus> seen;
  return seen;
}

// A run looks at a handful of files in one moment.
constexpr size_t kMaxSeenStatuses = 16;

void NoteStatus(int fd, const std::string& path, const struct stat& st) {
  std::vector<SeenStatus>& seen = SeenStatuses();
  std::erase_if(seen, [&](const SeenStatus& s) {
    return s.moment != CurrentMoment() || (s.fd == fd && s.path == path);
  });
  if (seen.size() >= kMaxSeenStatuses) seen.erase(seen.begin());
  seen.push_back({fd, path, st, CurrentMoment(), NextLook()});
}

// The status seen in this moment, by a look after look number @a since.
bool SeenStatusOf(int fd, const std::string& path, struct stat* st,
                  uint64_t since = 0) {
  for (const SeenStatus& s : SeenStatuses()) {
    if (s.fd == fd && s.path == path && s.moment == CurrentMoment() &&
        s.look > since) {
      *st = s.status;
      return true;
    }
  }
  return false;
}

void NoteOpenFileStatus(int fd, const struct stat& st) {
  NoteStatus(fd, "", st);
}

void ForgetOpenFile(int fd) {
  std::erase_if(SeenStatuses(),
                [fd](const SeenStatus& s) { return s.fd == fd; });
}

// fstat of the open file @a fd, as seen in this moment where it was.
int StatusOfOpenFile(int fd, struct stat* st) {
  if (SeenStatusOf(fd, "", st)) return 0;
  if (fstat(fd, st) != 0) return -1;
  NoteOpenFileStatus(fd, *st);
  return 0;
}

// stat of @a path (a link followed), as seen in this moment where it was,
// by a look after look number @a since.
int StatusOfName(const std::string& path, struct stat* st, uint64_t since = 0) {
  if (SeenStatusOf(-1, path, st, since)) return 0;
  if (stat(path.c_str(), st) != 0) return -1;
  NoteStatus(-1, path, *st);
  return 0;
}

// What stands at @a path. Checking the read-only attribute here rather
// than leaving it to the kernel makes it hold for root as well.
Entry LookAt(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Entry::kMissing;
  if (S_ISDIR(st.st_mode)) return Entry::kDirectory;
  return IsReadOnly(EntryFactsOf(st).permissions) ? Entry::kReadOnlyFile
                                                  : Entry::kFile;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

IoResult Failure(std::string_view path, bool writing) {
  int err = errno;
  return {DosCodeForErrno(err, path, writing), path, std::strerror(err)};
}

// The name an open file was reached by, for a diagnostic: what the system
// keeps for the descriptor where it tells that (Linux's /proc), else empty.
std::string NameOfOpenFile(FileId file) {
#if defined(__linux__)
  std::string link = "/proc/self/fd/" + std::to_string(file);
  char target[PATH_MAX];
  ssize_t size = readlink(link.c_str(), target, sizeof target);
  if (size > 0 && static_cast<size_t>(size) < sizeof target) {
    return std::string(target, static_cast<size_t>(size));
  }
#else
  (void)file;
#endif
  return "";
}

// Failure() of a call on the open @a file, with its name.
IoResult FailureOn(FileId file, bool writing) {
  int err = errno;
  std::string name = NameOfOpenFile(file);
  errno = err;
  return Failure(name, writing);
}

// Access refused by the DOS rules the layer keeps itself, told as the
// system would tell it.
IoResult Refused(const std::string& path, const char* reason) {
  return {kDosAccessDenied, path, reason};
}

const char* RefusalOf(Entry entry) {
  return entry == Entry::kDirectory ? "Is a directory" : "Read-only file";
}

// Opens @a path with @a flags, for a regular file only: a FIFO, socket or
// device fails as a directory does (opened without blocking, so that a
// FIFO cannot hold the run). Every open of the layer comes through here.
// The status of the open file goes to @a opened unless it is null.
IoResult OpenRegular(const std::string& path, int flags, FileId* file,
                     mode_t mode = 0666, struct stat* opened = nullptr) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0 && errno == ELOOP && (flags & O_NOFOLLOW)) {
    return Refused(path, "Is a symbolic link");
  }
  if (fd < 0) return Failure(path, (flags & O_ACCMODE) != O_RDONLY);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Refused(path, "Not a regular file");
  }
#if !defined(__linux__)
  // The file's status flags are the ones given here, so they are set back
  // without asking for them first (F_SETFL changes only the few flags
  // such as O_NONBLOCK and O_APPEND, and none of those was given). Linux
  // ignores O_NONBLOCK on a regular file, so there it is left alone.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
  NoteOpenFileStatus(fd, st);
  if (opened != nullptr) *opened = st;
  *file = fd;
  return kDosOk;
}

// Open for reading and writing (creating with @a flags and @a mode); the
// checks DOS makes on attributes hold. The status of the open file goes
// to @a opened unless it is null.
IoResult OpenForWriting(const std::string& path, int flags, FileId* file,
                        struct stat* opened = nullptr, mode_t mode = 0666) {
  if (flags & O_CREAT) {
    // Looked at first: a file made by the open itself may lack the write
    // bit (a umask that takes it away) and is the run's all the same.
    Entry entry = LookAt(path);
    if (entry == Entry::kDirectory || entry == Entry::kReadOnlyFile) {
      return Refused(path, RefusalOf(entry));
    }
    return OpenRegular(path, O_RDWR | flags, file, mode, opened);
  }
  // An existing file: its attribute is read on the open file itself, which
  // is the very file written, rather than by a look at the name before.
  FileId fd = kNoFile;
  struct stat st = {};
  IoResult code = OpenRegular(path, O_RDWR | flags, &fd, mode, &st);
  if (code == kDosOk && (st.st_mode & S_IWUSR) == 0) {
    ForgetOpenFile(fd);
    close(fd);
    return Refused(path, RefusalOf(Entry::kReadOnlyFile));
  }
  if (code == kDosAccessDenied && LookAt(path) == Entry::kReadOnlyFile) {
    return Refused(path, RefusalOf(Entry::kReadOnlyFile));  // as DOS tells it
  }
  if (code != kDosOk) return code;
  if (opened != nullptr) *opened = st;
  *file = fd;
  return kDosOk;
}

// Opens @a path to write it in place, created when missing and emptied
// when @a emptied: never through a symbolic link, and never a file that
// has another name as well (a hard link from elsewhere, a backup tree made
// with links), which would change with it. The check comes before the
// file is emptied.
IoResult OpenToWriteInPlace(const std::string& path, bool emptied,
                            FileId* file) {
  NameChange change;
  FileId opened = kNoFile;
  struct stat st = {};
  IoResult code = OpenForWriting(path, O_CREAT | O_NOFOLLOW, &opened, &st);
  if (code != kDosOk) return code;
  if (st.st_nlink > 1) {
    ForgetOpenFile(opened);
    close(opened);
    return Refused(path, "Has another name as well");
  }
  if (emptied && st.st_size != 0 && ftruncate(opened, 0) != 0) {
    code = Failure(path, true);
    ForgetOpenFile(opened);
    close(opened);
    return code;
  }
  *file = opened;
  return kDosOk;
}

// Removes the entry @a path, whatever it is but a directory (a link goes
// as a link): tried at once rather than looked at first, the removal
// itself tells what stood there. A directory is refused; a missing entry
// is no failure where @a missingIsFine.
IoResult RemoveEntry(const std::string& path, bool missingIsFine) {
  if (unlink(path.c_str()) == 0) return kDosOk;
  int err = errno;
  if (err == ENOENT && missingIsFine) return kDosOk;
  struct stat st;
  if (err == EISDIR ||
      (err == EPERM && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    return kDosAccessDenied;
  }
  errno = err;
  return Failure(path, true);
}

// Makes the scratch file under its fixed name @a path: whatever stands
// there (a leftover of a killed run, or a link someone planted) is removed,
// never followed, and the file is made exclusively, so that nothing but
// the new file can ever be written through it. Where the lookup of the
// name has just found nothing there (@a missing), the creation is tried
// first, and only an entry that turned up meanwhile is removed before it
// is tried once more.
IoResult RecreateFile(const std::string& path, bool missing, FileId* file,
                      mode_t mode) {
  NameChange change;
  if (!missing) {
    if (IoResult code = RemoveEntry(path, true); !code.ok()) return code;
  }
  // What an exclusive creation opens is the regular file it has just made:
  // there is nothing to look at.
  constexpr int kFlags =
      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = open(path.c_str(), kFlags, mode);
  if (fd < 0 && errno == EEXIST && missing) {
    if (IoResult code = RemoveEntry(path, true); !code.ok()) return code;
    fd = open(path.c_str(), kFlags, mode);
  }
  if (fd < 0) return Failure(path, true);
  *file = fd;
  return kDosOk;
}

// Tries before giving up on finding a free name; with five marks there
// are 36^5 names, so a run never comes near it.
constexpr int kFreshNameTries = 100;

// The path of @a leaf in @a directory ("" for the current one).
std::string PathIn(const std::string& directory, const std::string& leaf) {
  if (directory.empty()) return leaf;
  return directory.back() == '/' ? directory + leaf : directory + "/" + leaf;
}

// Removes what a killed run left in @a directory under a name drawn from
// @a pattern (IsLeftoverFreshFile); the caller holds the directory's lock.
void SweepLeftovers(const std::string& directory, std::string_view pattern) {
  NameChange change;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    if (!IsFreshName(pattern, entry->d_name, false)) continue;
    std::string path = PathIn(directory, entry->d_name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 &&
        IsLeftoverFreshFile(pattern, entry->d_name, EntryFactsOf(st))) {
      unlink(path.c_str());
    }
  }
  closedir(dir);
}

// @a pattern with each mark replaced by a random character.
bool FillFreshName(std::string_view pattern, std::string* name) {
  unsigned char noise[64];
  if (pattern.size() > sizeof noise || getentropy(noise, pattern.size()) != 0) {
    return false;
  }
  name->assign(pattern);
  for (size_t i = 0; i < name->size(); ++i) {
    if ((*name)[i] == kFreshNameMark) {
      (*name)[i] = kFreshNameCharacters[noise[i] % kFreshNameCharacters.size()];
    }
  }
  return true;
}

// Makes a new file in @a directory under a name from @a pattern that no
// entry has, exclusively and never through a link; @a path is its path.
// An entry under a drawn name, of whatever kind, only sends it to draw
// another, so kDosAccessDenied means the directory takes no new files.
IoResult CreateUnderFreshName(const std::string& directory,
                              std::string_view pattern, mode_t mode,
                              std::string* path, FileId* file) {
  NameChange change;
  for (int i = 0; i < kFreshNameTries; ++i) {
    std::string leaf;
    if (!FillFreshName(pattern, &leaf)) return kDosHardwareFailure;
    *path = PathIn(directory, leaf);
    int fd = open(path->c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      *file = fd;
      return kDosOk;
    }
    if (errno != EEXIST) return Failure(*path, true);
  }
  return {kDosHardwareFailure, *path, "No free name"};
}

// The longest name the directory @a directory takes for an entry: what
// its file system says, else the system's own limit.
size_t NameLimitOf(const std::string& directory) {
  long limit =
      pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

// Whether the system takes @a path as a name: the whole of it shorter than
// PATH_MAX (which counts the closing zero byte), each part within
// NAME_MAX, and the last within what its directory's file system takes,
// since that part is the one about to be made.
bool PathFits(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  size_t start = 0;
  for (size_t end = path.find('/'); end != std::string::npos;
       end = path.find('/', start)) {
    if (end - start > NAME_MAX) return false;
    start = end + 1;
  }
  // Every file system takes names of _POSIX_NAME_MAX bytes (DOS's 8.3
  // names among them): only a longer one asks the file system.
  size_t leaf = path.size() - start;
  return leaf <= _POSIX_NAME_MAX ||
         leaf <= NameLimitOf(ResolvePath(DirectoryOf(path)));
}

// Gives the open file @a fd the owner and group of the file @a model
// describes, as far as the system lets the run, and the bits @a mode.
void GiveOwnerAndMode(int fd, const struct stat& model, mode_t mode) {
  // Only root may give a file away; anyone else keeps at least the group
  // where that is allowed. Where neither is, the file stays the creator's,
  // which is no failure of the run.
  // (An if, as a fortified fchown's result cannot be cast away.)
  if (fchown(fd, model.st_uid, model.st_gid) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0) {
  }
  // Set past the umask, which may have taken some bits away (a group's
  // write permission, say).
  (void)fchmod(fd, mode);
}

// The stamp of what the open file @a fd describes as @a st.
void StampOf(const struct stat& st, FileStamp* stamp) {
  stamp->size = static_cast<int64_t>(st.st_size);
  stamp->modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp->modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  stamp->changedSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  stamp->changedNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  stamp->inode = static_cast<uint64_t>(st.st_ino);
  stamp->device = static_cast<uint64_t>(st.st_dev);
}

// How much of a file a copy moves at a time.
constexpr size_t kCopyBlockSize = 1024 * 1024;

// Copies every byte of @a in to @a out; the code of the first failure,
// @a inPath or @a outPath naming the file it came from.
IoResult CopyBytes(int in, int out, const std::string& inPath,
                   const std::string& outPath) {
  std::string block(kCopyBlockSize, '\0');
  for (;;) {
    ssize_t got = read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR && BreakFlagSet()) return kDosBreak;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure(inPath, false);
    if (got == 0) return kDosOk;
    for (ssize_t done = 0; done < got;) {
      ssize_t n =
          write(out, block.data() + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR && BreakFlagSet()) return kDosBreak;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failure(outPath, true);
      done += n;
    }
  }
}

std::string DirectoryToSync(const std::string& path) {
  std::string directory = DirectoryOf(path);
  return directory.empty() ? "." : directory;
}

}  // namespace

// Marks a name from ResolveName: it is a path to be used exactly.
constexpr char kStoredMark = '\0';

namespace {

// The path PathFor gives @a name before its parts are looked up, as long
// as the one it gives after.
std::string UnresolvedPathFor(std::string_view name, NameKind kind) {
  if (!name.empty() && name[0] == kStoredMark) {
    return std::string(name.substr(1));
  }
  std::string path = DosNameToPath(name);
  if (kind != NameKind::kTyped) path = CutToShortName(path);
  return path;
}

}  // namespace

// The path of the entry a name means: a stored name as it stands, any
// other name with its parts looked up without regard to case. Names the
// programs compose get the 8.3 cut first.
std::string PathFor(std::string_view name, NameKind kind) {
  if (!name.empty() && name[0] == kStoredMark) {
    return std::string(name.substr(1));
  }
  return ResolvePath(UnresolvedPathFor(name, kind));
}

std::string DirectoryPathFor(std::string_view name) {
  if (!name.empty() && name[0] == kStoredMark) {
    return DirectoryOf(name.substr(1));
  }
  // Each part is looked up in the directory above it, so the directory's
  // parts come out as they would with the file's name after them; only the
  // separator a doubled one leaves at the end goes, as it would there.
  std::string directory = ResolvePath(DirectoryOf(DosNameToPath(name)));
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

namespace {

// Calls @a attempt on the path of the existing entry @a name means: first
// on the name as given, which is the very path the lookups would give
// wherever an entry is found there (an exact name is what a lookup takes
// first), so that a name that is there costs no lookups; then, only where
// nothing was found, on the path the lookups give, if that is another.
IoResult WithPathOf(
    std::string_view name,
    const std::function<IoResult(const std::string& path)>& attempt) {
  std::string given = UnresolvedPathFor(name, NameKind::kTyped);
  IoResult code = attempt(given);
  if (code != kDosFileNotFound && code != kDosPathNotFound) return code;
  std::string path = PathFor(name);
  return path == given ? code : attempt(path);
}

// The path under which the file @a name means is stored. A link stands for
// the file it leads to: that file is the one written anew, in its own
// directory, and the link stays a link.
std::string StoredPath(std::string_view name) {
  // A stored name is where an earlier resolution settled: used as it is,
  // never followed anew through whatever stands there now.
  if (!name.empty() && name[0] == kStoredMark) {
    return std::string(name.substr(1));
  }
  bool whole = true;
  LastPartSeen last;
  std::string path =
      ResolvePath(UnresolvedPathFor(name, NameKind::kTyped), &whole, &last);
  // What the lookup has just seen of the entry is not looked at again; a
  // name it found missing is no link.
  if (!whole) return path;
  struct stat st;
  bool link = last.seenNow
                  ? last.link
                  : lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (link) {
    if (char* target = realpath(path.c_str(), nullptr)) {
      path = target;
      free(target);
    }
  }
  return path;
}

}  // namespace

DosCode DosCodeForErrno(int err, std::string_view path, bool writing) {
  switch (err) {
    case ENOENT: {
      std::string directory = DirectoryOf(path);
      return IsDirectory(directory.empty() ? "." : directory)
                 ? kDosFileNotFound
                 : kDosPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case EROFS:
      return kDosAccessDenied;
    case EXDEV:
      return kDosNotSameDevice;
    case ENXIO:  // a socket, or a device with nothing behind it
      return kDosAccessDenied;
    case EIO:
      return writing ? kDosWriteError : kDosReadError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosWriteError;
    default:
      return kDosHardwareFailure;
  }
}

namespace {

// Files a probe found there and openable, kept open for the open that
// usually follows (the start-up check probes the files the run then
// reads): that open only makes sure the name still leads to the same file.
// A handful at most; one never asked for again stays open until the run
// ends.
struct ProbedFile {
  std::string path;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t look = 0;  // which look the probe was (NextLook)
};

std::vector<ProbedFile>& ProbedFiles() {
  static std::vector<ProbedFile> files;
  return files;
}

constexpr size_t kMaxProbedFiles = 4;

// Keeps @a fd, the regular file @a st describes, open under @a path;
// false where there is no room for it.
bool KeepProbedFile(const std::string& path, int fd, const struct stat& st) {
  std::vector<ProbedFile>& files = ProbedFiles();
  auto same = std::find_if(files.begin(), files.end(),
                           [&](const ProbedFile& f) { return f.path == path; });
  if (same != files.end()) {
    ForgetOpenFile(same->fd);
    close(same->fd);  // the newer look is the one kept
    files.erase(same);
  }
  if (files.size() >= kMaxProbedFiles) return false;
  files.push_back({path, fd, st.st_dev, st.st_ino, NextLook()});
  return true;
}

// The file a probe kept open under @a path, in @a file, when the name still
// leads to it: what opening the name anew would give. A kept file the name
// no longer leads to is closed.
bool TakeProbedFile(const std::string& path, FileId* file) {
  std::vector<ProbedFile>& files = ProbedFiles();
  auto kept = std::find_if(files.begin(), files.end(),
                           [&](const ProbedFile& f) { return f.path == path; });
  if (kept == files.end()) return false;
  ProbedFile probed = *kept;
  files.erase(kept);
  // Looked at by its name since the probe: by now another file may stand
  // there. A look at the name after the probe, in this moment, tells as
  // much: a stat of it, or a listing of its directory that shows the
  // name leading to the same inode there.
  uint64_t inode = 0;
  uint64_t device = 0;
  bool listed = FindListedEntry(DirectoryOf(path),
                                path.substr(path.find_last_of('/') + 1),
                                probed.look, &inode, &device) &&
                inode == static_cast<uint64_t>(probed.inode) &&
                device == static_cast<uint64_t>(probed.device);
  struct stat st;
  if (!listed && (StatusOfName(path, &st, probed.look) != 0 ||
                  st.st_dev != probed.device || st.st_ino != probed.inode)) {
    ForgetOpenFile(probed.fd);
    close(probed.fd);
    return false;
  }
#if !defined(__linux__)
  fcntl(probed.fd, F_SETFL, O_RDONLY);  // as OpenRegular leaves it
#endif
  *file = probed.fd;
  return true;
}

// ProbeFile on the path @a path. The name is opened without following a
// link first, so that the lookup of it that follows learns it is none.
IoResult ProbePath(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(path.c_str(), kFlags | O_NOFOLLOW);
  bool link = fd < 0 && (errno == ELOOP || errno == EMLINK);
  if (link) fd = open(path.c_str(), kFlags);
  struct stat st;
  // A socket cannot be opened at all, but stands there as a FIFO does:
  // present, so that opening it later fails as for any file that is not a
  // regular one.
  if (fd < 0 && errno == ENXIO && stat(path.c_str(), &st) == 0 &&
      S_ISSOCK(st.st_mode)) {
    return kDosOk;
  }
  if (fd < 0) return Failure(path, false);
  bool looked = fstat(fd, &st) == 0;
  if (looked && S_ISREG(st.st_mode) && KeepProbedFile(path, fd, st)) {
    NoteOpenFileStatus(fd, st);
    if (!link) {
      KeepSeenEntry(DirectoryOf(path), path.substr(path.find_last_of('/') + 1),
                    false);
    }
    return kDosOk;
  }
  close(fd);
  if (!looked || !S_ISDIR(st.st_mode)) return kDosOk;
  return {kDosAccessDenied, path, std::strerror(EISDIR)};
}

}  // namespace

IoResult PosixPlatform::ProbeFile(std::string_view name) {
  return WithPathOf(name, ProbePath);
}

IoResult PosixPlatform::OpenForReading(std::string_view name, FileId* file) {
  return WithPathOf(name, [file](const std::string& path) {
    if (TakeProbedFile(path, file)) return IoResult(kDosOk);
    return OpenRegular(path, O_RDONLY, file);
  });
}

IoResult PosixPlatform::OpenForUpdate(std::string_view name, FileId* file) {
  return WithPathOf(name, [file](const std::string& path) {
    return OpenForWriting(path, 0, file);
  });
}

IoResult PosixPlatform::CreateFile(std::string_view name, NameKind kind,
                                   FileId* file) {
  if (kind == NameKind::kWorkFile) {
    // A stored name was not looked up: something may stand there.
    bool whole = true;
    std::string path = !name.empty() && name[0] == kStoredMark
                           ? PathFor(name, kind)
                           : ResolvePath(UnresolvedPathFor(name, kind), &whole);
    return RecreateFile(path, !whole, file, 0666);
  }
  return OpenToWriteInPlace(PathFor(name, kind), true, file);
}

IoResult PosixPlatform::RewriteFile(std::string_view name, NameKind kind,
                                    FileId* file) {
  if (kind == NameKind::kWorkFile) {
    return PosixPlatform::CreateFile(name, kind, file);
  }
  return OpenToWriteInPlace(PathFor(name, kind), false, file);
}

IoResult PosixPlatform::CutFile(FileId file) {
  EndMoment();
  off_t end = lseek(file, 0, SEEK_CUR);
  struct stat st;
  if (end < 0 || fstat(file, &st) != 0) return FailureOn(file, true);
  // A file rewritten to its old length, the common case, is left alone.
  if (st.st_size != end && ftruncate(file, end) != 0)
    return FailureOn(file, true);
  return kDosOk;
}

namespace {

// CreateFreshFile, the new file given the owner, group and permission bits
// of @a model unless it is null.
IoResult CreateFreshFileOf(const std::string& beside, std::string_view pattern,
                           const struct stat* model, StoredName* made,
                           FileId* file) {
  // The permission bits of the model, given from the start, so that the
  // new file is never open to more readers than the model was.
  mode_t mode =
      model != nullptr ? (model->st_mode & 0777) | S_IRUSR | S_IWUSR : 0666;
  std::string directory = DirectoryOf(beside);
  SweepLeftovers(directory, pattern);
  std::string path;
  IoResult result = CreateUnderFreshName(directory, pattern, mode, &path, file);
  if (result != kDosOk) return result;
  *made = StoredName::FromPlatformText(kStoredMark + path);
  if (model != nullptr) GiveOwnerAndMode(*file, *model, mode);
  return kDosOk;
}

}  // namespace

IoResult PosixPlatform::CreateFreshFile(std::string_view beside,
                                        std::string_view pattern,
                                        std::string_view model,
                                        StoredName* made, FileId* file) {
  struct stat st;
  bool haveModel = !model.empty() && stat(PathFor(model).c_str(), &st) == 0;
  return CreateFreshFileOf(PathFor(beside), pattern, haveModel ? &st : nullptr,
                           made, file);
}

IoResult PosixPlatform::CreateFreshFileLike(std::string_view beside,
                                            std::string_view pattern,
                                            FileId model, StoredName* made,
                                            FileId* file) {
  struct stat st;
  if (fstat(model, &st) != 0) return FailureOn(model, false);
  return CreateFreshFileOf(PathFor(beside), pattern, &st, made, file);
}

IoResult PosixPlatform::TakeOverFile(std::string_view from,
                                     std::string_view pattern, StoredName* made,
                                     FileId* file) {
  NameChange change;
  std::string fromPath = PathFor(from);
  // A file written in place is written under every name it has, and a
  // link would lead the writes elsewhere: only a file of its own will do.
  // Nor another user's file: whoever planted it could still change what
  // the run writes there.
  auto ownFile = [](const struct stat& st) {
    EntryFacts facts = EntryFactsOf(st);
    return IsOwnPlainFile(facts) && !IsReadOnly(facts.permissions);
  };
  struct stat st;
  if (lstat(fromPath.c_str(), &st) != 0) return Failure(fromPath, true);
  if (!ownFile(st)) return Refused(fromPath, "Not a file of its own");
  std::string directory = DirectoryOf(fromPath);
  SweepLeftovers(directory, pattern);
  // A drawn name some entry has already sends it to draw another; the
  // caller holds the directory's lock, so none turns up meanwhile.
  std::string path;
  for (int i = 0;; ++i) {
    std::string leaf;
    if (i == kFreshNameTries || !FillFreshName(pattern, &leaf)) {
      return Refused(fromPath, "No free name");
    }
    path = PathIn(directory, leaf);
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) break;
  }
  if (rename(fromPath.c_str(), path.c_str()) != 0) {
    return Failure(fromPath, true);
  }
  // Looked at again on the open file, never through a link: what stood
  // under the name may have been swapped in the meantime.
  IoResult code = OpenRegular(path, O_RDWR | O_NOFOLLOW, file, 0666, &st);
  if (code == kDosOk && !ownFile(st)) {
    ForgetOpenFile(*file);
    close(*file);
    code = Refused(path, "Not a file of its own");
  }
  if (code != kDosOk) {
    if (lstat(fromPath.c_str(), &st) != 0) {
      (void)rename(path.c_str(), fromPath.c_str());  // back where it was
    }
    return code;
  }
  *made = StoredName::FromPlatformText(kStoredMark + path);
  return kDosOk;
}

IoResult PosixPlatform::ReadFile(FileId file, char* buffer, size_t size,
                                 size_t* got) {
  if (file == filterInputFd_) return ReadFilterInput(buffer, size, got);
  for (;;) {
    ssize_t n = read(file, buffer, size);
    // The spool of a filter run is filled as far as its readers read.
    if (n == 0 && filter_ && !inputSpooled_ && !inputLeftBehind_ &&
        IsSpool(file)) {
      size_t more = 0;
      IoResult code = SpoolBlock(&more);
      if (code != kDosOk) return code;
      if (more > 0) continue;
    }
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return kDosOk;
    }
    if (errno != EINTR) return FailureOn(file, false);
    if (BreakFlagSet()) return kDosBreak;
  }
}

IoResult PosixPlatform::ReadFileAt(FileId file, int64_t offset, char* buffer,
                                   size_t size, size_t* got) {
  // The spool and the message read once more are filled and read as
  // standard input comes: they have no bytes to be read at a place.
  if (file == filterInputFd_ || (filter_ && IsSpool(file))) {
    return kDosInvalidFunction;
  }
  for (;;) {
    ssize_t n = pread(file, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return kDosOk;
    }
    if (errno != EINTR) return FailureOn(file, false);
    if (BreakFlagSet()) return kDosBreak;
  }
}

IoResult PosixPlatform::WriteFile(FileId file, const char* data, size_t size) {
  // A write changes the file's status: what was seen of it is old.
  EndMoment();
  if (file == filterOutputFd_) return WriteFilterOutput(data, size);
  while (size > 0) {
    ssize_t n = write(file, data, size);
    if (n < 0) {
      if (errno == EINTR && BreakFlagSet()) return kDosBreak;
      if (errno == EINTR) continue;
      return FailureOn(file, true);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return kDosOk;
}

IoResult PosixPlatform::SeekFile(FileId file, int64_t offset) {
  if (lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return FailureOn(file, false);
  }
  return kDosOk;
}

IoResult PosixPlatform::GetFileSize(FileId file, int64_t* size) {
  struct stat st;
  if (StatusOfOpenFile(file, &st) != 0) return FailureOn(file, false);
  *size = static_cast<int64_t>(st.st_size);
  return kDosOk;
}

IoResult PosixPlatform::GetFileStamp(FileId file, FileStamp* stamp) {
  struct stat st;
  if (StatusOfOpenFile(file, &st) != 0) return FailureOn(file, false);
  StampOf(st, stamp);
  return kDosOk;
}

IoResult PosixPlatform::GetNameStamp(std::string_view name, FileStamp* stamp) {
  return WithPathOf(name, [stamp](const std::string& path) -> IoResult {
    struct stat st;
    if (StatusOfName(path, &st) != 0) return Failure(path, false);
    StampOf(st, stamp);
    return kDosOk;
  });
}

IoResult PosixPlatform::SyncFile(FileId file) {
  if (file == filterOutputFd_) return FinishFilterOutput();
  // Pipes and character devices cannot be synced, and need not be.
  if (fsync(file) != 0 && errno != EINVAL && errno != EROFS) {
    return FailureOn(file, true);
  }
  return kDosOk;
}

IoResult PosixPlatform::CloseFile(FileId file) {
  if (file == filterOutputFd_) filterOutputFd_ = -1;
  if (file == filterInputFd_) filterInputFd_ = -1;
  ForgetOpenFile(file);
  // After EINTR the descriptor is gone on Linux; retrying could close
  // another file, so it counts as closed.
  if (close(file) != 0 && errno != EINTR) return Failure("", true);
  return kDosOk;
}

IoResult PosixPlatform::CheckReplaceable(std::string_view name) {
  std::string path = PathFor(name);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? kDosOk : Failure(path, true);
  }
  if (S_ISLNK(st.st_mode)) return Refused(path, "Is a symbolic link");
  if (S_ISDIR(st.st_mode)) return Refused(path, "Is a directory");
  if (!S_ISREG(st.st_mode)) return Refused(path, "Not a regular file");
  if (st.st_nlink > 1) return Refused(path, "Has another name as well");
  if (IsReadOnly(EntryFactsOf(st).permissions)) {
    return Refused(path, "Read-only file");
  }
  // The kernel's own rule for a sticky directory, told before anything is
  // written rather than by a rename refused at the end.
  uid_t user = geteuid();
  struct stat dir;
  if (user != 0 && st.st_uid != user &&
      stat(DirectoryToSync(path).c_str(), &dir) == 0 &&
      (dir.st_mode & S_ISVTX) && dir.st_uid != user) {
    return Refused(path, "Another user's file in a sticky directory");
  }
  return kDosOk;
}

IoResult PosixPlatform::ReplaceFile(std::string_view from,
                                    std::string_view to) {
  NameChange change;
  std::string fromPath = PathFor(from);
  std::string toPath = PathFor(to);
  Entry target = LookAt(toPath);
  if (target == Entry::kDirectory || target == Entry::kReadOnlyFile) {
    return Refused(toPath, RefusalOf(target));
  }
  if (rename(fromPath.c_str(), toPath.c_str()) != 0) {
    return Failure(fromPath, true);
  }
  return kDosOk;
}

IoResult PosixPlatform::ReplaceEvenReadOnlyFile(std::string_view from,
                                                std::string_view to) {
  NameChange change;
  std::string fromPath = PathFor(from);
  std::string toPath = PathFor(to);
  if (LookAt(toPath) == Entry::kDirectory) return kDosAccessDenied;
  if (rename(fromPath.c_str(), toPath.c_str()) != 0) {
    return Failure(fromPath, true);
  }
  return kDosOk;
}

namespace {

// The directory holding @a path, opened to work in by descriptor, so that
// the directory a name is looked at in is the one it is renamed in,
// whatever is swapped under the directory's name meanwhile. Opened without
// following a link; one that stands there (a mail folder the user linked
// elsewhere) is resolved first. -1 with errno set on failure.
int OpenDirectoryOf(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  std::string directory = DirectoryToSync(path);
  int fd = open(directory.c_str(), kFlags);
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  char* resolved = realpath(directory.c_str(), nullptr);
  if (resolved == nullptr) return -1;
  fd = open(resolved, kFlags);
  free(resolved);
  return fd;
}

// Whether the entry @a leaf of the directory @a dir is the file @a held
// describes itself: looked at without following a link.
bool EntryIsHeldFile(int dir, const std::string& leaf,
                     const struct stat& held) {
  struct stat st;
  return fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == held.st_dev && st.st_ino == held.st_ino;
}

std::string LeafOfPath(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);  // npos + 1 is 0
}

// Renames @a fromLeaf of @a fromDir over @a toLeaf of @a toDir where the
// system can swap the two names in one step instead: the file that stood
// under @a toLeaf is then not gone, but under @a fromLeaf, so that a swap
// that went wrong can be swapped back. @a exchanged tells which was done.
int RenameOrExchange(int fromDir, const std::string& fromLeaf, int toDir,
                     const std::string& toLeaf, bool* exchanged) {
#if defined(RENAME_EXCHANGE)
  if (renameat2(fromDir, fromLeaf.c_str(), toDir, toLeaf.c_str(),
                RENAME_EXCHANGE) == 0) {
    *exchanged = true;
    return 0;
  }
  // Nothing under @a toLeaf yet, or a file system that cannot swap names.
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return -1;
#endif
  *exchanged = false;
  return renameat(fromDir, fromLeaf.c_str(), toDir, toLeaf.c_str());
}

// After a rename over @a toLeaf of @a toDir took another file than the
// run's, gives the name back to the file @a oldFile (open by path only)
// that stood there: whatever stands there now goes, and the old file,
// which a swap of names kept in the directory under some name, is given
// @a toLeaf again by its descriptor, wherever it was moved to meanwhile.
// Best effort: the run is ending with a failure anyway.
void GiveNameBack(int toDir, const std::string& toLeaf, int oldFile) {
  struct stat old;
  if (oldFile < 0 || fstat(oldFile, &old) != 0) return;
  if (EntryIsHeldFile(toDir, toLeaf, old)) return;
  (void)unlinkat(toDir, toLeaf.c_str(), 0);
#if defined(__linux__)
  std::string self = "/proc/self/fd/" + std::to_string(oldFile);
  if (linkat(AT_FDCWD, self.c_str(), toDir, toLeaf.c_str(),
             AT_SYMLINK_FOLLOW) != 0) {
    return;  // taken again meanwhile: nothing more can be done
  }
#endif
}

}  // namespace

IoResult PosixPlatform::ReplaceWithHeldFile(FileId held, std::string_view from,
                                            std::string_view to,
                                            bool overReadOnly) {
  NameChange change;
  std::string fromPath = PathFor(from);
  std::string toPath = PathFor(to);
  std::string fromLeaf = LeafOfPath(fromPath);
  std::string toLeaf = LeafOfPath(toPath);
  Entry target = LookAt(toPath);
  if (target == Entry::kDirectory ||
      (target == Entry::kReadOnlyFile && !overReadOnly)) {
    return Refused(toPath, RefusalOf(target));
  }
  struct stat mine;
  if (fstat(held, &mine) != 0) return FailureOn(held, false);
  int fromDir = OpenDirectoryOf(fromPath);
  if (fromDir < 0) return Failure(fromPath, true);
  int toDir = DirectoryToSync(toPath) == DirectoryToSync(fromPath)
                  ? fromDir
                  : OpenDirectoryOf(toPath);
  IoResult code = kDosOk;
  struct stat old;
  bool hadOld = false;
  bool exchanged = false;
  if (toDir < 0) {
    code = Failure(toPath, true);
  } else if (!EntryIsHeldFile(fromDir, fromLeaf, mine)) {
    code = Refused(fromPath, "No longer the file the run made");
  } else {
    // The file the name leads to now, held by its path alone, so that it
    // can be given its name back should a swap go wrong.
    int oldFile =
        openat(toDir, toLeaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    hadOld = oldFile >= 0 && fstat(oldFile, &old) == 0;
    if (RenameOrExchange(fromDir, fromLeaf, toDir, toLeaf, &exchanged) != 0) {
      code = Failure(fromPath, true);
    } else if (!EntryIsHeldFile(toDir, toLeaf, mine)) {
      // Swapped between the look and the rename: what now stands under the
      // name is not the run's. Where the names were swapped, the file
      // that stood there is still in the directory and gets its name back.
      if (exchanged) GiveNameBack(toDir, toLeaf, oldFile);
      code = Refused(toPath, "Took another file than the run made");
    } else if (exchanged && hadOld && EntryIsHeldFile(fromDir, fromLeaf, old)) {
      // The file replaced, now under the drawn name, goes.
      (void)unlinkat(fromDir, fromLeaf.c_str(), 0);
    }
    if (oldFile >= 0) close(oldFile);
  }
  if (toDir >= 0 && toDir != fromDir) close(toDir);
  close(fromDir);
  return code;
}

IoResult PosixPlatform::LinkFile(std::string_view from, std::string_view to) {
  NameChange change;
  std::string fromPath = PathFor(from);
  std::string toPath = PathFor(to);
  if (link(fromPath.c_str(), toPath.c_str()) == 0) return kDosOk;
  switch (errno) {
    case EOPNOTSUPP:
    case EMLINK:
    case ENOSYS:
      return kDosInvalidFunction;
    default:
      // EPERM too: where the kernel guards links to files the user may
      // not write, and on file systems without second names (FAT).
      return Failure(errno == ENOENT ? fromPath : toPath, true);
  }
}

IoResult PosixPlatform::CopyFile(std::string_view from, std::string_view to,
                                 FileId* copy) {
  NameChange change;
  std::string fromPath = PathFor(from);
  std::string toPath = PathFor(to);
  FileId in = kNoFile;
  struct stat st;
  if (IoResult code = OpenRegular(fromPath, O_RDONLY, &in, 0666, &st);
      !code.ok())
    return code;
  // Readable from the start by no more than could read the original.
  mode_t mode = (st.st_mode & 0777) | S_IRUSR | S_IWUSR;
  int out = open(toPath.c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    IoResult code = Failure(toPath, true);
    close(in);
    return code;
  }
  GiveOwnerAndMode(out, st, mode);
  IoResult code = CopyBytes(in, out, fromPath, toPath);
  close(in);
  if (code == kDosOk && fsync(out) != 0 && errno != EINVAL && errno != EROFS) {
    code = Failure(toPath, true);
  }
  if (code == kDosOk && lseek(out, 0, SEEK_SET) != 0) {
    code = Failure(toPath, false);
  }
  if (code != kDosOk) {
    close(out);
    unlink(toPath.c_str());
    return code;
  }
  *copy = out;
  return kDosOk;
}

IoResult PosixPlatform::SyncDirectoryOf(std::string_view name) {
  std::string directory = DirectoryToSync(PathFor(name));
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure(directory, false);
  IoResult result = kDosOk;
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    result = Failure(directory, true);
  }
  close(fd);
  return result;
}

IoResult PosixPlatform::EraseEvenReadOnlyFile(std::string_view name) {
  NameChange change;
  return RemoveEntry(PathFor(name), false);
}

IoResult PosixPlatform::CheckNameFits(std::string_view name, NameKind kind) {
  // A name found without regard to case is as long as the one given, so
  // the name is measured as it is given, and looked up only to be told.
  if (PathFits(UnresolvedPathFor(name, kind))) return kDosOk;
  std::string path = PathFor(name, kind);
  errno = ENAMETOOLONG;
  return Failure(path, false);
}

bool PosixPlatform::IsSymbolicLink(std::string_view name) {
  struct stat st;
  return lstat(PathFor(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool PosixPlatform::IsSameFileByAnyName(std::string_view first,
                                        std::string_view second) {
  struct stat a;
  struct stat b;
  return stat(PathFor(first).c_str(), &a) == 0 &&
         stat(PathFor(second).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

namespace {

// The mount a directory is on: a rename or a second name across two fails
// even on one file system (a bind mount). The device where the system
// cannot tell the mount.
uint64_t MountOf(const std::string& directory, bool* known) {
  struct statx st;
  *known = statx(AT_FDCWD, directory.c_str(), 0, STATX_MNT_ID, &st) == 0;
  if (!*known) return 0;
  if ((st.stx_mask & STATX_MNT_ID) != 0) return st.stx_mnt_id;
  return (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
}

}  // namespace

ReplaceBar PosixPlatform::FindReplaceBar(const StoredName& stored,
                                         std::string_view secondName,
                                         IoResult* failure) {
  std::string path = PathFor(stored);
  std::string directory = DirectoryToSync(path);
  std::string second = PathFor(secondName, NameKind::kComposed);
  bool known = false;
  bool secondKnown = false;
  uint64_t mount = MountOf(directory, &known);
  uint64_t secondMount = MountOf(DirectoryToSync(second), &secondKnown);
  if (known && secondKnown && mount != secondMount) {
    *failure = {kDosNotSameDevice, second, std::strerror(EXDEV)};
    return ReplaceBar::kOtherFileSystem;
  }
  if (access(directory.c_str(), W_OK | X_OK) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS)) {
    *failure = {kDosAccessDenied, directory, std::strerror(errno)};
    return ReplaceBar::kNoNewFiles;
  }
  struct stat dir;
  struct stat file;
  uid_t me = geteuid();
  if (me != 0 && stat(directory.c_str(), &dir) == 0 &&
      (dir.st_mode & S_ISVTX) != 0 && dir.st_uid != me &&
      stat(path.c_str(), &file) == 0 && file.st_uid != me) {
    *failure = {kDosAccessDenied, path,
                "another user's file in a sticky directory: only its owner"
                " may replace it"};
    return ReplaceBar::kOthersFileInStickyDirectory;
  }
  return ReplaceBar::kNone;
}

bool PosixPlatform::IsSameDirectoryEntry(std::string_view first,
                                         std::string_view second) {
  std::string a = StoredPath(first);
  std::string b = StoredPath(second);
  std::string aLeaf = a.substr(a.find_last_of('/') + 1);  // npos + 1 is 0
  std::string bLeaf = b.substr(b.find_last_of('/') + 1);
  struct stat aDir;
  struct stat bDir;
  return aLeaf == bLeaf && stat(DirectoryToSync(a).c_str(), &aDir) == 0 &&
         stat(DirectoryToSync(b).c_str(), &bDir) == 0 &&
         aDir.st_dev == bDir.st_dev && aDir.st_ino == bDir.st_ino;
}

IoResult PosixPlatform::EraseFile(std::string_view name) {
  NameChange change;
  std::string path = PathFor(name);
  Entry entry = LookAt(path);
  if (entry == Entry::kMissing) {
    errno = ENOENT;
    return Failure(path, true);
  }
  if (entry != Entry::kFile) return Refused(path, RefusalOf(entry));
  if (unlink(path.c_str()) != 0) return Failure(path, true);
  return kDosOk;
}

namespace {

// Calls @a onMatch with the directory (as ResolvePath spells it, "" for
// the current one), the name of each entry that matches the DOS wildcard
// @a pattern and its kind as the directory told it (d_type), in the order
// the directory returns them, until it returns false. kDosNoMoreFiles when
// none matched; no match means none in the whole directory, so a read of
// it that fails part way is a failure, never "nothing found".
IoResult ForEachMatch(std::string_view pattern,
                      const std::function<bool(const std::string& directory,
                                               std::string_view name,
                                               unsigned char type)>& onMatch) {
  std::string path = DosNameToPath(pattern);
  size_t slash = path.find_last_of('/');
  std::string namePattern =
      slash == std::string::npos ? path : path.substr(slash + 1);
  std::string resolved = ResolvePath(DirectoryOf(path));
  std::string directory = resolved.empty() ? "." : resolved;
  // A directory listed a moment ago for a name it lacks, and unchanged
  // since, is not read again.
  std::vector<std::string> kept;
  std::vector<unsigned char> types;
  if (KeptNamesOf(resolved, &kept, &types)) {
    IoResult result = kDosNoMoreFiles;
    for (size_t i = 0; i < kept.size(); ++i) {
      const std::string& entryName = kept[i];
      if (entryName == "." || entryName == "..") continue;
      if (!MatchesDosPattern(namePattern, entryName)) continue;
      result = kDosOk;
      if (!onMatch(resolved, entryName, types[i])) break;
    }
    return result;
  }
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr && errno == ENOENT) {
    return {kDosPathNotFound, directory, std::strerror(ENOENT)};
  }
  if (dir == nullptr) return Failure(directory, false);
  IoResult result = kDosNoMoreFiles;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = Failure(directory, false);
      break;
    }
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!MatchesDosPattern(namePattern, entryName)) continue;
    result = kDosOk;
    if (!onMatch(resolved, entryName, entry->d_type)) break;
  }
  closedir(dir);
  return result;
}

}  // namespace

IoResult PosixPlatform::FindAll(std::string_view pattern,
                                std::vector<FoundEntry>* found) {
  found->clear();
  std::string directory;
  std::vector<unsigned char> types;
  IoResult result = ForEachMatch(
      pattern,
      [&](const std::string& in, std::string_view name, unsigned char type) {
        directory = in;
        FoundEntry entry;
        entry.name = std::string(name);
        found->push_back(std::move(entry));
        types.push_back(type);
        return true;
      });
  // A lone plain file the directory told the kind of is all there is to
  // know: its time only ever chooses between several.
  if (found->size() == 1 && types[0] == DT_REG) {
    KeepFoundEntry(directory, found->front().name);
    found->front().regularFile = true;
    return result;
  }
  for (FoundEntry& entry : *found) {
    std::string path = PathIn(directory, entry.name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    // The file is about to be opened by its name: it need not be looked
    // up again.
    KeepFoundEntry(directory, entry.name);
    entry.regularFile = S_ISREG(st.st_mode);
    // A link's time is that of what it leads to, where it leads anywhere.
    if (S_ISLNK(st.st_mode)) (void)stat(path.c_str(), &st);
    entry.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    entry.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  }
  return result;
}

IoResult PosixPlatform::ResolveName(std::string_view name,
                                    StoredName* storedName) {
  *storedName = StoredName::FromPlatformText(kStoredMark + StoredPath(name));
  return kDosOk;
}

std::string PosixPlatform::LeafOf(const StoredName& storedName) {
  std::string path = PathFor(storedName);
  return path.substr(path.find_last_of('/') + 1);  // npos + 1 is 0
}

StoredName PosixPlatform::StoredNameBeside(const StoredName& beside,
                                           std::string_view leaf) {
  std::string directory = DirectoryOf(PathFor(beside));
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return StoredName::FromPlatformText(
      kStoredMark + ResolvePath(directory + std::string(leaf)));
}

IoResult PosixPlatform::GetRealDirectory(std::string_view directory,
                                         std::string* path) {
  std::string given = ".";
  bool whole = true;
  if (!directory.empty() && directory[0] == kStoredMark) {
    given = PathFor(directory);
  } else if (!directory.empty()) {
    given = ResolvePath(UnresolvedPathFor(directory, NameKind::kTyped), &whole);
  }
  // A part found missing by the lookups leaves nothing for realpath to
  // find: the directory is not there.
  if (!whole) {
    errno = ENOENT;
    return Failure(given, false);
  }
  char* resolved = realpath(given.c_str(), nullptr);
  if (resolved == nullptr) return Failure(given, false);
  *path = resolved;
  free(resolved);
  return IsDirectory(*path) ? kDosOk : kDosPathNotFound;
}

IoResult PosixPlatform::MakePrivateDirectories(std::string_view path) {
  std::string full(path);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  // Each part from the top: one that is missing is made for the user
  // alone, and the directory holding it synced so that it stays made.
  for (size_t end = full.find('/', 1);; end = full.find('/', end + 1)) {
    std::string part = full.substr(0, end);
    if (mkdir(part.c_str(), 0700) == 0) {
      std::string above = DirectoryToSync(part);
      int fd = open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
      }
    } else if (errno != EEXIST || !IsDirectory(part)) {
      return Failure(part, true);
    }
    if (end == std::string::npos) return kDosOk;
  }
}

}  // namespace jqt
