// Filter runs and diagnostics of the POSIX platform: the message spooled
// from standard input into a private work directory, the result sent to
// standard output, and what went wrong told on standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

constexpr size_t kCopyBufferSize = 1 << 16;

struct FailureNote {
  int code = kDosOk;
  std::string text;
};

FailureNote& LastFailure() {
  static FailureNote note;
  return note;
}

// What a DOS code means, for a failure the system gave no reason for.
const char* MeaningOf(int code) {
  switch (code) {
    case kDosFileNotFound:
      return "file not found";
    case kDosPathNotFound:
      return "path not found";
    case kDosTooManyOpenFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "access denied";
    case kDosNotSameDevice:
      return "not on the same device";
    case kDosReadError:
      return "read past the end of a file, or a read error";
    case kDosWriteError:
      return "disk write error";
    default:
      return "hardware failure";
  }
}

// Writes all of @a data to @a fd; false with errno set on a failure.
bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The DOS code of the call on @a name that just failed, noted with the
// system's reason. A reader that went away (EPIPE) is a write fault, as a
// full disk is, and so is a closed standard output (EBADF: it is held
// open read-only).
int FailedOn(const std::string& name, bool writing) {
  int err = errno;
  bool lostOutput = err == EPIPE || err == EBADF;
  int code = writing && lostOutput ? kDosWriteError
                                   : DosCodeForErrno(err, name, writing);
  NoteFailure(code, name, std::strerror(err));
  return code;
}

// @a block with every CR that stands right before an LF left out. A CR at
// the block's end is held back in @a heldCr, to be judged with the next
// block, and a held one goes in front of this block.
std::string DropCrBeforeLf(std::string_view block, bool* heldCr) {
  std::string text = *heldCr ? "\r" : "";
  text.append(block);
  *heldCr = !text.empty() && text.back() == '\r';
  if (*heldCr) text.pop_back();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool crBeforeLf =
        text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (!crBeforeLf) out += text[i];
  }
  return out;
}

// Copies what is left to read on @a from to @a to, with LF line ends for
// CR LF ones when @a lfLineEnds.
int CopyStream(int from, const std::string& fromName, int to,
               const std::string& toName, bool lfLineEnds) {
  char buffer[kCopyBufferSize];
  bool heldCr = false;
  for (;;) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailedOn(fromName, false);
    if (got == 0) break;
    std::string_view block(buffer, static_cast<size_t>(got));
    std::string converted;
    if (lfLineEnds) {
      converted = DropCrBeforeLf(block, &heldCr);
      block = converted;
    }
    if (!WriteWhole(to, block.data(), block.size())) {
      return FailedOn(toName, true);
    }
  }
  if (heldCr && !WriteWhole(to, "\r", 1)) return FailedOn(toName, true);
  return kDosOk;
}

// Forces standard output to the disk where it is a file; a pipe or a
// terminal has nothing to force.
int SyncOutput() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
      fsync(STDOUT_FILENO) != 0 && errno != EINVAL) {
    return FailedOn("standard output", true);
  }
  return kDosOk;
}

void RemoveDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir != nullptr) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((path + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

}  // namespace

void NoteFailure(int code, std::string_view path, std::string_view reason) {
  FailureNote& note = LastFailure();
  note.code = code;
  note.text = std::string(path) + ": " + std::string(reason);
}

std::string PosixPlatform::DescribeFailure(int code) {
  const FailureNote& note = LastFailure();
  if (note.code == code && !note.text.empty()) return note.text;
  return MeaningOf(code);
}

std::string PosixPlatform::SystemName(std::string_view name, NameKind kind) {
  return PathFor(name, kind);
}

void PosixPlatform::WriteDiagnostic(std::string_view text) {
  FlushConsole();
  std::string line = programName_ + ": " + std::string(text) + "\n";
  // A filter run's standard error may be its output too (StartFilterConsole).
  int fd = filter_ ? consoleFd_ : STDERR_FILENO;
  if (fd >= 0) WriteWhole(fd, line.data(), line.size());
}

std::string PosixPlatform::FullName(std::string_view name) {
  std::string path(name);
  bool full = !path.empty() && (path[0] == '/' || path[0] == '\\');
  bool drive = path.size() >= 2 && path[1] == ':';
  if (full || drive) return path;
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) return path;
  std::string result = std::string(here) + "/" + path;
  std::free(here);
  return result;
}

int PosixPlatform::StartFilter(bool spoolInput) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
      "/jqt-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return FailedOn(pattern, true);
  workDirectory_ = pattern;
  if (chdir(workDirectory_.c_str()) != 0)
    return FailedOn(workDirectory_, false);
  int spool = open("-", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (spool < 0) return FailedOn(workDirectory_ + "/-", true);
  spoolFd_ = spool;
  if (!spoolInput) return kDosOk;
  int code = CopyStream(STDIN_FILENO, "standard input", spool,
                        workDirectory_ + "/-", false);
  if (code != kDosOk) return code;
  inputSpooled_ = true;
  return kDosOk;
}

int PosixPlatform::SendToOutput(std::string_view name, bool lfLineEnds) {
  FlushConsole();
  std::string path = PathFor(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FailedOn(path, false);
  outputSent_ = true;  // whatever happens now, the input cannot follow
  int code = CopyStream(fd, path, STDOUT_FILENO, "standard output", lfLineEnds);
  close(fd);
  if (code != kDosOk) return code;
  return SyncOutput();
}

int PosixPlatform::SendInputToOutput() {
  if (!filter_ || outputSent_ || !passInput_) return kDosOk;
  FlushConsole();
  outputSent_ = true;  // once is all: a failed copy is not tried again
  // The input unchanged: what was spooled, then what was never read.
  if (spoolFd_ >= 0) {
    if (lseek(spoolFd_, 0, SEEK_SET) != 0) {
      return FailedOn(workDirectory_ + "/-", false);
    }
    int code = CopyStream(spoolFd_, workDirectory_ + "/-", STDOUT_FILENO,
                          "standard output", false);
    if (code != kDosOk) return code;
  }
  if (!inputSpooled_) {
    int code = CopyStream(STDIN_FILENO, "standard input", STDOUT_FILENO,
                          "standard output", false);
    if (code != kDosOk) return code;
  }
  return SyncOutput();
}

void PosixPlatform::EndFilter() {
  if (!filter_) return;
  // A run ended by a failure or a break has its own code to end with; the
  // copy's failure is only told.
  int code = SendInputToOutput();
  if (code != kDosOk) WriteDiagnostic(DescribeFailure(code));
  if (spoolFd_ >= 0) close(spoolFd_);
  if (!workDirectory_.empty()) RemoveDirectory(workDirectory_);
  filter_ = false;
}

}  // namespace jqt
