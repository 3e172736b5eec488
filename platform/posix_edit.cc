// jqt-edit's services on POSIX: files reached through an open directory
// (openat and its kin), programs run with posix_spawn, signals noted.
#include "platform/posix_edit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix_platform.h"

extern char** environ;

namespace jqt {

namespace {

volatile sig_atomic_t gCaughtSignal = 0;

void NoteSignal(int signal) { gCaughtSignal = signal; }

void PassOver(int) {}

// The name an open file or directory was reached by, for a diagnostic.
std::string NameOf(int fd) {
#if defined(__linux__)
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[PATH_MAX];
  ssize_t size = readlink(link.c_str(), target, sizeof target);
  if (size > 0 && static_cast<size_t>(size) < sizeof target) {
    return std::string(target, static_cast<size_t>(size));
  }
#endif
  return "descriptor " + std::to_string(fd);
}

void FactsOf(const struct stat& st, FileFacts* facts) {
  facts->stamp.size = static_cast<int64_t>(st.st_size);
  facts->stamp.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  facts->stamp.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  facts->stamp.changedSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  facts->stamp.changedNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  facts->stamp.inode = static_cast<uint64_t>(st.st_ino);
  facts->stamp.device = static_cast<uint64_t>(st.st_dev);
  facts->owner = static_cast<uint32_t>(st.st_uid);
  facts->group = static_cast<uint32_t>(st.st_gid);
  facts->permissions = static_cast<uint32_t>(st.st_mode & 0777);
  facts->sticky = (st.st_mode & S_ISVTX) != 0;
  facts->regular = S_ISREG(st.st_mode);
  facts->symbolicLink = S_ISLNK(st.st_mode);
  facts->links = static_cast<uint64_t>(st.st_nlink);
}

// The path of @a leaf in the open @a directory, for a diagnostic.
std::string PathIn(int directory, const std::string& leaf) {
  return NameOf(directory) + "/" + leaf;
}

// The failure @a err of a call on @a path, with the system's reason beside
// its code.
IoResult FailureOf(int err, const std::string& path, bool writing) {
  return {DosCodeForErrno(err, path, writing), path, std::strerror(err)};
}

// The failure of the call just made on @a path (errno).
IoResult Failure(const std::string& path, bool writing) {
  return FailureOf(errno, path, writing);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The directories PATH names, in order; an empty entry is the current
// directory, as the shell takes it.
std::vector<std::string> SearchPath() {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> directories;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(':', start);
    std::string entry = list.substr(start, end - start);
    directories.push_back(entry.empty() ? "." : entry);
    if (end == std::string::npos) return directories;
    start = end + 1;
  }
}

// The directory this program was started from, or "".
std::string OwnDirectory() {
#if defined(__linux__)
  char self[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", self, sizeof self);
  if (size > 0 && static_cast<size_t>(size) < sizeof self) {
    std::string path(self, static_cast<size_t>(size));
    return path.substr(0, path.rfind('/'));
  }
#endif
  return "";
}

// How much of a program's standard error RunProgram keeps.
constexpr size_t kKeptErrors = 64 * 1024;

// A pseudo-terminal for a program's standard error, passed on to ours,
// which is a terminal: the program then sees one, as it would have, and
// writes to it as to a terminal. Bytes pass through unchanged (the real
// terminal does the line ends). False when none can be had.
bool OpenErrorTerminal(int* reader, int* writer) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[256];
  if (grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return false;
  }
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return false;
  }
  struct termios mode;
  if (tcgetattr(slave, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
  }
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
    ioctl(slave, TIOCSWINSZ, &size);
  }
  *reader = master;
  *writer = slave;
  return true;
}

// Where a program's standard error goes to be kept and passed on: a
// pseudo-terminal when ours is a terminal, else a pipe.
bool OpenErrorChannel(int* reader, int* writer) {
  if (isatty(STDERR_FILENO) == 1 && OpenErrorTerminal(reader, writer)) {
    return true;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  *reader = ends[0];
  *writer = ends[1];
  return true;
}

void WriteAllTo(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to say it
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Passes what is waiting on @a reader to standard error and keeps it in
// @a errors; false once the channel has ended.
bool PassOnErrors(int reader, std::string* errors) {
  char buffer[4096];
  ssize_t n = read(reader, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;  // EIO: the terminal's last writer is gone
  WriteAllTo(STDERR_FILENO, buffer, static_cast<size_t>(n));
  size_t room = kKeptErrors - std::min(kKeptErrors, errors->size());
  errors->append(buffer, std::min(room, static_cast<size_t>(n)));
  return true;
}

// Waits for the process @a pid; while it runs, its standard error comes
// from @a reader (-1: none) and is passed on.
int WaitForProgram(pid_t pid, int reader, std::string* errors, int* status) {
  for (;;) {
    if (reader >= 0) {
      pollfd wanted = {reader, POLLIN, 0};
      if (poll(&wanted, 1, 50) > 0 && !PassOnErrors(reader, errors)) {
        close(reader);
        reader = -1;
      }
    }
    pid_t ended = waitpid(pid, status, reader >= 0 ? WNOHANG : 0);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return errno;
  }
  // What it wrote last, still on its way.
  if (reader >= 0) {
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);
    while (PassOnErrors(reader, errors)) {
      pollfd wanted = {reader, POLLIN, 0};
      if (poll(&wanted, 1, 0) <= 0) break;
    }
    close(reader);
  }
  return 0;
}

}  // namespace

IoResult PosixEditPlatform::ResolvePath(const std::string& path,
                                        std::string* resolved) {
  char* full = realpath(path.c_str(), nullptr);
  if (full == nullptr) return Failure(path, false);
  *resolved = full;
  std::free(full);
  return kDosOk;
}

IoResult PosixEditPlatform::OpenDirectory(const std::string& path,
                                          DirectoryId* directory) {
  int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), O_RDONLY | flags);
#ifdef O_PATH
  // A directory one may search and write but not read (a drop box) is
  // still reached this way; the *at calls take it.
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | flags);
#endif
  if (fd < 0) return Failure(path, false);
  *directory = fd;
  return kDosOk;
}

namespace {

// Opens @a leaf of @a directory (AT_FDCWD: a path) for reading, a regular
// file only: not blocking on a FIFO, and refusing anything else.
IoResult OpenRegularAt(int directory, const std::string& leaf, int flags,
                       int* file) {
  int fd = openat(directory, leaf.c_str(),
                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
  std::string path = directory == AT_FDCWD ? leaf : PathIn(directory, leaf);
  if (fd < 0) return Failure(path, false);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {kDosAccessDenied, path, "Not a regular file"};
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *file = fd;
  return kDosOk;
}

}  // namespace

IoResult PosixEditPlatform::OpenFile(const std::string& path, FileId* file) {
  return OpenRegularAt(AT_FDCWD, path, 0, file);
}

IoResult PosixEditPlatform::OpenFileIn(DirectoryId directory,
                                       const std::string& leaf, FileId* file) {
  return OpenRegularAt(directory, leaf, O_NOFOLLOW, file);
}

IoResult PosixEditPlatform::CreateFileIn(DirectoryId directory,
                                         const std::string& leaf,
                                         FileId* file) {
  int fd = openat(directory, leaf.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failure(PathIn(directory, leaf), true);
  *file = fd;
  return kDosOk;
}

IoResult PosixEditPlatform::LookIn(DirectoryId directory,
                                   const std::string& leaf, FileFacts* facts) {
  struct stat st;
  if (fstatat(directory, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Failure(PathIn(directory, leaf), false);
  }
  FactsOf(st, facts);
  return kDosOk;
}

IoResult PosixEditPlatform::GetFileFacts(FileId file, FileFacts* facts) {
  struct stat st;
  if (fstat(file, &st) != 0) return Failure(NameOf(file), false);
  FactsOf(st, facts);
  return kDosOk;
}

IoResult PosixEditPlatform::ListDirectory(DirectoryId directory,
                                          std::vector<std::string>* names) {
  // A descriptor of its own, which closedir takes with it.
  int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure(NameOf(directory), false);
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    IoResult failure = Failure(NameOf(directory), false);
    close(fd);
    return failure;
  }
  names->clear();
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  IoResult result = errno != 0 ? Failure(NameOf(directory), false) : kDosOk;
  closedir(dir);
  return result;
}

IoResult PosixEditPlatform::RenameIn(DirectoryId directory,
                                     const std::string& from,
                                     const std::string& to) {
  if (renameat(directory, from.c_str(), directory, to.c_str()) != 0) {
    return Failure(PathIn(directory, from), true);
  }
  return kDosOk;
}

IoResult PosixEditPlatform::ExchangeIn(DirectoryId directory,
                                       const std::string& first,
                                       const std::string& second) {
#if defined(RENAME_EXCHANGE)
  if (renameat2(directory, first.c_str(), directory, second.c_str(),
                RENAME_EXCHANGE) == 0) {
    return kDosOk;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return Failure(PathIn(directory, first), true);
  }
#endif
  return kDosInvalidFunction;
}

IoResult PosixEditPlatform::RemoveIn(DirectoryId directory,
                                     const std::string& leaf) {
  if (unlinkat(directory, leaf.c_str(), 0) != 0) {
    return Failure(PathIn(directory, leaf), true);
  }
  return kDosOk;
}

IoResult PosixEditPlatform::SyncDirectory(DirectoryId directory) {
  // EBADF: a directory reached without read access (OpenDirectory).
  if (fsync(directory) != 0 && errno != EINVAL && errno != EROFS &&
      errno != EBADF) {
    return Failure(NameOf(directory), true);
  }
  return kDosOk;
}

IoResult PosixEditPlatform::CloseDirectory(DirectoryId directory) {
  return CloseFile(directory);
}

IoResult PosixEditPlatform::ReadFileAt(FileId file, int64_t offset,
                                       char* buffer, size_t size, size_t* got) {
  for (;;) {
    ssize_t n = pread(file, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return kDosOk;
    }
    if (errno != EINTR) return Failure(NameOf(file), false);
  }
}

IoResult PosixEditPlatform::GiveOwnerAndMode(FileId file,
                                             const FileFacts& model) {
  // Only root may give a file away; anyone else keeps at least the group
  // where that is allowed. Where neither is, the file stays the maker's.
  // (An if, as a fortified fchown's result cannot be cast away.)
  if (fchown(file, model.owner, model.group) != 0 &&
      fchown(file, static_cast<uid_t>(-1), model.group) != 0) {
  }
  // After the owner, whose change may clear bits; and past the umask.
  if (fchmod(file, static_cast<mode_t>(model.permissions)) != 0) {
    return Failure(NameOf(file), true);
  }
  return kDosOk;
}

IoResult PosixEditPlatform::SyncFile(FileId file) {
  if (fsync(file) != 0 && errno != EINVAL && errno != EROFS) {
    return Failure(NameOf(file), true);
  }
  return kDosOk;
}

IoResult PosixEditPlatform::CloseFile(FileId file) {
  // After EINTR the descriptor is gone on Linux: it counts as closed.
  if (close(file) != 0 && errno != EINTR) return Failure(NameOf(file), true);
  return kDosOk;
}

std::string FindProgramPath(const std::string& name, bool besideFirst) {
  std::vector<std::string> directories = SearchPath();
  std::string own = OwnDirectory();
  if (!own.empty()) {
    directories.insert(besideFirst ? directories.begin() : directories.end(),
                       own);
  }
  for (const std::string& directory : directories) {
    std::string path = directory + "/" + name;
    if (IsExecutableFile(path)) return path;
  }
  return "";
}

std::string PosixEditPlatform::FindProgram(const std::string& name) {
  return FindProgramPath(name, false);
}

IoResult PosixEditPlatform::RunProgram(const std::vector<std::string>& command,
                                       FileId input, FileId output,
                                       std::string* errors, int* exitCode) {
  int reader = -1;
  int writer = -1;
  if (errors != nullptr && !OpenErrorChannel(&reader, &writer)) {
    return Failure("standard error of " + command[0], false);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (input != kNoFile) {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  }
  if (output != kNoFile) {
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  }
  if (writer >= 0) {
    posix_spawn_file_actions_adddup2(&actions, writer, STDERR_FILENO);
  }
  // The program gets the signals as any program does, whatever this one
  // does with them, and none held off.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
    sigaddset(&defaults, signal);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int err =
      posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (writer >= 0) close(writer);  // the program's end, not ours
  if (err != 0) {
    if (reader >= 0) close(reader);
    return FailureOf(err, command[0], false);
  }
  int status = 0;
  err = WaitForProgram(pid, reader, errors, &status);
  if (err != 0) {
    return FailureOf(err, command[0], false);
  }
  *exitCode = WIFEXITED(status)
                  ? WEXITSTATUS(status)
                  : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return kDosOk;
}

int64_t PosixEditPlatform::ProcessId() { return getpid(); }

bool PosixEditPlatform::IsProcessAlive(int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

uint32_t PosixEditPlatform::UserId() { return geteuid(); }

IoResult PosixEditPlatform::DrawCharacters(size_t count, std::string* drawn) {
  unsigned char noise[64];
  if (count > sizeof noise) return FailureOf(EINVAL, "getentropy", false);
  if (getentropy(noise, count) != 0) return Failure("getentropy", false);
  drawn->clear();
  for (size_t i = 0; i < count; ++i) {
    drawn->push_back(
        kFreshNameCharacters[noise[i] % kFreshNameCharacters.size()]);
  }
  return kDosOk;
}

void PosixEditPlatform::CatchSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait sees the signal and goes on waiting itself.
  action.sa_handler = NoteSignal;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Ctrl-C reaches the editor and JQT, which act on it themselves.
  action.sa_handler = PassOver;
  sigaction(SIGINT, &action, nullptr);
}

int PosixEditPlatform::CaughtSignalCode() {
  int signal = gCaughtSignal;
  return signal == 0 ? 0 : 128 + signal;
}

void PosixEditPlatform::WriteText(std::string_view text, bool toOutput) {
  int fd = toOutput ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to say it
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool PosixEditPlatform::WaitForEnter(std::string_view text) {
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  // Keys typed before the line was shown do not answer it.
  tcflush(terminal, TCIFLUSH);
  WriteAllTo(terminal, text.data(), text.size());
  for (;;) {
    char key = 0;
    ssize_t n = read(terminal, &key, 1);
    if (n < 0 && errno == EINTR) break;  // a signal: waited enough
    if (n <= 0 || key == '\n' || key == '\r') break;
  }
  close(terminal);
  return true;
}

}  // namespace jqt
