// Filter runs and diagnostics of the POSIX platform: the message spooled
// from standard input into a private work directory
// (posix_filter_directory.cc), the result sent to standard output, and
// what went wrong told on standard error.
#include "platform/posix_filter.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

constexpr size_t kCopyBufferSize = 1 << 16;
// How often a copy that waits for its input or output looks at the break
// flag, and how long an output may take nothing once a break has come.
constexpr int kPollMs = 100;
constexpr int kBreakGraceMs = 500;

// What a DOS code means, for a failure the system gave no reason for.
const char* MeaningOf(DosCode code) {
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

// Writes all of @a data to @a fd, for diagnostics; false with errno set on
// a failure. A break gives up the rest: it may be waiting for a reader
// that never comes.
bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR && !BreakFlagSet()) continue;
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
IoResult FailedOn(const std::string& name, bool writing) {
  int err = errno;
  bool lostOutput = err == EPIPE || err == EBADF;
  DosCode code = writing && lostOutput ? kDosWriteError
                                       : DosCodeForErrno(err, name, writing);
  return {code, name, std::strerror(err)};
}

// One end of a copy. Reading or writing a pipe, a terminal, a socket or a
// device may wait for ever; a regular file never waits.
struct Stream {
  int fd = -1;
  std::string name;
  bool mayWait = false;
};

// Standard input or output (@a fd), a regular file or not (@a regular).
Stream StandardStream(int fd, bool regular) {
  return Stream{fd, fd == STDIN_FILENO ? "standard input" : "standard output",
                !regular};
}

// Waits until @a stream is ready for @a events (POLLIN or POLLOUT), looking
// at the break flag all the while: a signal that comes just before a read
// or write would otherwise leave it waiting. After a break, an input that
// may never end is read no further, and an output gets only a short while
// to take what is left. kDosOk once ready (an error shows in the call
// that follows), kDosBreak when the break ends the copy.
IoResult WaitForStream(const Stream& stream, short events) {
  if (!stream.mayWait) return kDosOk;
  for (;;) {
    bool broken = BreakFlagSet();
    if (broken && events == POLLIN) return kDosBreak;
    struct pollfd pfd = {stream.fd, events, 0};
    int ready = poll(&pfd, 1, broken ? kBreakGraceMs : kPollMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return kDosOk;
    if (ready == 0 && broken) return kDosBreak;
  }
}

// One block of at most @a size bytes from @a from: *got is 0 at its end.
IoResult ReadBlock(const Stream& from, char* buffer, size_t size, size_t* got) {
  for (;;) {
    IoResult code = WaitForStream(from, POLLIN);
    if (code != kDosOk) return code;
    ssize_t n = read(from.fd, buffer, size);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return kDosOk;
    }
    if (errno != EINTR) return FailedOn(from.name, false);
  }
}

// How much the pipe @a fd of @a capacity bytes takes at once without
// waiting: the room it has left, less a page for a partly read one and a
// page for a partly filled one (the kernel fills pipes a page at a time);
// 0 when it is full or cannot tell.
size_t RoomInPipe(int fd, long capacity) {
  constexpr long kPage = 4096;
  int unread = 0;
  if (capacity <= 0 || ioctl(fd, FIONREAD, &unread) != 0) return 0;
  long used = (unread + kPage - 1) / kPage * kPage + kPage;
  return static_cast<size_t>(std::max<long>(capacity - used, 0));
}

// How much the output @a to takes at once without waiting. A pipe with
// room enough takes it now, with no wait; otherwise, once poll has said
// it is ready, what room it has, and at least PIPE_BUF bytes, all that a
// ready output must take.
IoResult WaitForRoom(const Stream& to, long pipeCapacity, size_t* room) {
  *room = RoomInPipe(to.fd, pipeCapacity);
  if (*room >= PIPE_BUF) return kDosOk;
  IoResult code = WaitForStream(to, POLLOUT);
  if (code != kDosOk) return code;
  *room = std::max<size_t>(RoomInPipe(to.fd, pipeCapacity), PIPE_BUF);
  return kDosOk;
}

// Writes @a data to @a to; *written counts the bytes that went, also when
// the call fails. No write to an output that may wait is larger than it
// takes without waiting: a break must find the copy between two writes.
IoResult WriteBlock(const Stream& to, std::string_view data, size_t* written) {
  *written = 0;
  // Asked once: only the one who holds the pipe's other end changes it.
  long pipeCapacity = to.mayWait ? fcntl(to.fd, F_GETPIPE_SZ) : 0;
  while (*written < data.size()) {
    size_t size = data.size() - *written;
    if (to.mayWait) {
      size_t room = 0;
      IoResult code = WaitForRoom(to, pipeCapacity, &room);
      if (code != kDosOk) return code;
      size = std::min(size, room);
    }
    ssize_t n = write(to.fd, data.data() + *written, size);
    if (n < 0) {
      if (errno == EINTR) continue;  // the wait looks at the break
      return FailedOn(to.name, true);
    }
    *written += static_cast<size_t>(n);
  }
  return kDosOk;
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

// Copies at most @a limit bytes of what is left to read on @a from to
// @a to, with LF line ends for CR LF ones when @a lfLineEnds; *sent counts
// the bytes that went out, also when the copy fails.
IoResult CopyStream(const Stream& from, const Stream& to, bool lfLineEnds,
                    uint64_t limit, uint64_t* sent) {
  std::string buffer(kCopyBufferSize, '\0');
  bool heldCr = false;
  uint64_t left = limit;
  while (left > 0) {
    size_t got = 0;
    IoResult code = ReadBlock(
        from, buffer.data(),
        static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), &got);
    if (code != kDosOk) return code;
    if (got == 0) break;
    left -= got;
    std::string_view block(buffer.data(), got);
    std::string converted;
    if (lfLineEnds) {
      converted = DropCrBeforeLf(block, &heldCr);
      block = converted;
    }
    size_t written = 0;
    code = WriteBlock(to, block, &written);
    *sent += written;
    if (code != kDosOk) return code;
  }
  size_t written = 0;
  IoResult code = heldCr ? WriteBlock(to, "\r", &written) : kDosOk;
  *sent += written;
  return code;
}

// What tells one state of the file @a st from another (see FileStamp).
FileStamp StampOfInput(const struct stat& st) {
  FileStamp stamp;
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  stamp.changedSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  stamp.changedNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.device = static_cast<uint64_t>(st.st_dev);
  return stamp;
}

// Forces standard output to the disk where it is a file (@a regular); a
// pipe or a terminal has nothing to force.
IoResult SyncOutput(bool regular) {
  if (regular && fsync(STDOUT_FILENO) != 0 && errno != EINVAL) {
    return FailedOn("standard output", true);
  }
  return kDosOk;
}

}  // namespace

std::string PosixPlatform::DescribeFailure(const IoResult& failure) {
  if (failure.path.empty() && failure.reason.empty()) {
    return MeaningOf(failure.code);
  }
  return failure.path + ": " + failure.reason;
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

bool PosixPlatform::IsRegularStream(int fd) {
  // A filter run's standard streams stay what they were when it began.
  if (filter_ && streamsKnown_) {
    return fd == STDIN_FILENO ? inputRegular_ : outputRegular_;
  }
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void PosixPlatform::NoteStandardStreams() {
  struct stat in, out;
  bool inputLooked = fstat(STDIN_FILENO, &in) == 0;
  bool outputLooked = fstat(STDOUT_FILENO, &out) == 0;
  inputRegular_ = inputLooked && S_ISREG(in.st_mode);
  outputRegular_ = outputLooked && S_ISREG(out.st_mode);
  streamsKnown_ = true;
  if (!inputRegular_) return;
  inputStamp_ = StampOfInput(in);
  streamsSameFile_ =
      outputLooked && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

IoResult PosixPlatform::StartFilter(bool spoolInput) {
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
  IoResult code = MakeWorkDirectory(parent, &work_);
  if (code != kDosOk) return code;
  // Through the descriptor: the run's names lead into this directory
  // whatever becomes of its name.
  if (fchdir(work_.fd) != 0) return FailedOn(work_.path, false);
  // What was looked up under a relative name was looked up elsewhere.
  ForgetNameLookups();
  int spool = openat(work_.fd, kSpoolFile,
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (spool < 0) return FailedOn(work_.path + "/-", true);
  spoolFd_ = spool;
  struct stat st;
  if (fstat(spool, &st) != 0) return FailedOn(work_.path + "/-", false);
  spoolDevice_ = static_cast<uint64_t>(st.st_dev);
  spoolInode_ = static_cast<uint64_t>(st.st_ino);
  NoteStandardStreams();
  if (!spoolInput) return kDosOk;
  // A regular file on standard input is a copy of the message that stays:
  // the spool takes only what the scans of "-" read (its first block, as
  // a rule), and the rest is read again where it lies. Of any other
  // input, a message of up to the bound is read whole now; of a longer
  // one, the rest as it is needed, so that most of it need never be
  // spooled.
  NoteInputInPlace();
  if (inputIsOutput_) {
    // "- < msg >> msg": what goes out would be read on as input, so the
    // input is taken whole before anything goes out.
    inputInPlace_ = false;
    return SpoolInput(UINT64_MAX);
  }
  return SpoolInput(inputInPlace_ ? 1 : kHeldOutputBound);
}

void PosixPlatform::NoteInputInPlace() {
  if (!inputRegular_) return;
  off_t start = lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (start < 0) return;
  inputInPlace_ = true;
  inputStart_ = static_cast<int64_t>(start);
  inputIsOutput_ = streamsSameFile_;
}

bool PosixPlatform::InputChanged() {
  struct stat st;
  return inputInPlace_ &&
         (fstat(STDIN_FILENO, &st) != 0 || StampOfInput(st) != inputStamp_);
}

IoResult PosixPlatform::ReadInputInPlace(char* buffer, size_t size,
                                         size_t* got) {
  for (;;) {
    // Where the message lies in the file, leaving the file's offset where
    // the spool left it: a failed run sends the rest on from there.
    ssize_t n = pread(
        STDIN_FILENO, buffer, size,
        static_cast<off_t>(inputStart_) + static_cast<off_t>(filterInputAt_));
    if (n >= 0) {
      filterInputAt_ += static_cast<uint64_t>(n);
      *got = static_cast<size_t>(n);
      return kDosOk;
    }
    if (errno != EINTR) return FailedOn("standard input", false);
    if (BreakFlagSet()) return kDosBreak;
  }
}

IoResult PosixPlatform::SpoolInput(uint64_t limit) {
  while (!inputSpooled_ && spooledBytes_ < limit) {
    size_t got = 0;
    IoResult code = SpoolBlock(&got);
    if (code != kDosOk) return code;
  }
  return kDosOk;
}

IoResult PosixPlatform::SpoolBlock(size_t* got) {
  std::string buffer(kCopyBufferSize, '\0');
  *got = 0;
  IoResult code =
      ReadBlock(StandardStream(STDIN_FILENO, IsRegularStream(STDIN_FILENO)),
                buffer.data(), buffer.size(), got);
  if (code != kDosOk) return code;
  if (*got == 0) {
    inputSpooled_ = true;
    return kDosOk;
  }
  size_t written = 0;
  code = WriteBlock(Stream{spoolFd_, work_.path + "/-", false},
                    std::string_view(buffer.data(), *got), &written);
  spooledBytes_ += written;
  if (code != kDosOk) {
    // Read but not spooled: it goes out in its place with the rest.
    unspooledInput_.assign(buffer.data() + written, *got - written);
  }
  return code;
}

bool PosixPlatform::IsSpool(FileId file) {
  struct stat st;
  return spoolFd_ >= 0 && fstat(file, &st) == 0 &&
         static_cast<uint64_t>(st.st_dev) == spoolDevice_ &&
         static_cast<uint64_t>(st.st_ino) == spoolInode_;
}

IoResult PosixPlatform::OpenFilterInput(FileId* file) {
  int fd = openat(work_.fd, kSpoolFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FailedOn(work_.path + "/-", false);
  if (!IsSpool(fd)) {
    close(fd);
    errno = ENOENT;
    return FailedOn(work_.path + "/-", false);
  }
  filterInputFd_ = fd;
  filterInputAt_ = 0;
  *file = fd;
  return kDosOk;
}

IoResult PosixPlatform::ReadFilterInput(char* buffer, size_t size,
                                        size_t* got) {
  *got = 0;
  if (filterInputAt_ < spooledBytes_) {
    size = static_cast<size_t>(
        std::min<uint64_t>(size, spooledBytes_ - filterInputAt_));
    ssize_t n = 0;
    for (;;) {
      n = pread(filterInputFd_, buffer, size,
                static_cast<off_t>(filterInputAt_));
      if (n > 0) break;
      if (n == 0) errno = EIO;  // the spool is shorter than what went in
      if (n == 0 || errno != EINTR) return FailedOn(work_.path + "/-", false);
      if (BreakFlagSet()) return kDosBreak;
    }
    filterInputAt_ += static_cast<uint64_t>(n);
    *got = static_cast<size_t>(n);
    return kDosOk;
  }
  if (inputSpooled_) return kDosOk;
  if (inputInPlace_) return ReadInputInPlace(buffer, size, got);
  // Once the message goes out to a pipe as it comes, no failure can give
  // the input back whole any more: the rest passes without a copy.
  if (outputStreaming_ && outputStart_ < 0) {
    inputLeftBehind_ = true;
    IoResult code =
        ReadBlock(StandardStream(STDIN_FILENO, IsRegularStream(STDIN_FILENO)),
                  buffer, size, got);
    if (code == kDosOk && *got == 0) inputSpooled_ = true;
    return code;
  }
  size_t more = 0;
  IoResult code = SpoolBlock(&more);
  if (code != kDosOk || more == 0) return code;
  return ReadFilterInput(buffer, size, got);
}

IoResult PosixPlatform::SendToOutput(std::string_view name, bool lfLineEnds) {
  FlushConsole();
  std::string path = PathFor(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FailedOn(path, false);
  uint64_t sent = 0;
  IoResult code =
      CopyStream(Stream{fd, path, false},
                 StandardStream(STDOUT_FILENO, IsRegularStream(STDOUT_FILENO)),
                 lfLineEnds, UINT64_MAX, &sent);
  close(fd);
  // Until a byte has gone out, a failed send leaves the input to go out
  // in its place.
  if (sent > 0) outputSent_ = true;
  if (code != kDosOk && sent > 0) {
    WriteDiagnostic("standard output holds only the first " +
                    std::to_string(sent) + " bytes of the tagged message");
  }
  if (code != kDosOk) return code;
  return SyncOutput(IsRegularStream(STDOUT_FILENO));
}

IoResult PosixPlatform::OpenFilterOutput(FileId* file) {
  // A descriptor of its own, so that closing it leaves standard output.
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return FailedOn("standard output", true);
  bool regular = IsRegularStream(STDOUT_FILENO);
  off_t start = regular ? lseek(fd, 0, SEEK_CUR) : -1;
  // An appending output writes at its end, wherever its offset stands:
  // a message taken back must leave what the file held before.
  int flags = regular ? fcntl(fd, F_GETFL) : -1;
  struct stat st;
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    start = fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  outputStart_ = start >= 0 ? static_cast<int64_t>(start) : -1;
  outputMayWait_ = !regular;
  filterOutputFd_ = fd;
  heldOutput_.clear();
  // Room for the whole message at once where its size is known (the
  // input, a tag, a few lines more), rather than growing it step by step:
  // each step would copy it once more into new pages.
  constexpr uint64_t kTagRoom = 16 << 10;
  uint64_t inputSize = 0;
  if (inputSpooled_) inputSize = spooledBytes_;
  if (inputInPlace_ && inputStamp_.size > inputStart_) {
    inputSize = static_cast<uint64_t>(inputStamp_.size - inputStart_);
  }
  if (inputSpooled_ || inputInPlace_) {
    heldOutput_.reserve(static_cast<size_t>(
        std::min<uint64_t>(inputSize + kTagRoom, kHeldOutputBound)));
  }
  outputStreaming_ = false;
  messageBytesSent_ = 0;
  messageOut_ = false;
  *file = fd;
  return kDosOk;
}

IoResult PosixPlatform::WriteFilterOutput(const char* data, size_t size) {
  std::string_view bytes(data, size);
  if (!outputStreaming_ && heldOutput_.size() + size <= kHeldOutputBound) {
    heldOutput_.append(bytes);
    return kDosOk;
  }
  IoResult code = SendHeldOutput();
  if (code != kDosOk) return code;
  return SendMessageBytes(bytes);
}

IoResult PosixPlatform::FinishFilterOutput() {
  if (messageOut_) return kDosOk;
  // The message was read from the file in parts: had the file changed
  // meanwhile, they need not fit together.
  if (InputChanged()) {
    return {kDosReadError, "standard input", "it changed while it was read"};
  }
  IoResult code = SendHeldOutput();
  if (code == kDosOk) code = SyncOutput(IsRegularStream(STDOUT_FILENO));
  messageOut_ = code == kDosOk;
  return code;
}

IoResult PosixPlatform::SendHeldOutput() {
  if (!outputStreaming_) {
    // The console's lines before the message, where both reach a reader.
    FlushConsole();
    outputStreaming_ = true;
  }
  std::string held = std::move(heldOutput_);
  heldOutput_.clear();
  return SendMessageBytes(held);
}

IoResult PosixPlatform::SendMessageBytes(std::string_view bytes) {
  size_t written = 0;
  IoResult code =
      WriteBlock(Stream{STDOUT_FILENO, "standard output", outputMayWait_},
                 bytes, &written);
  messageBytesSent_ += written;
  return code;
}

IoResult PosixPlatform::TakeBackMessage() {
  off_t start = static_cast<off_t>(outputStart_);
  if (ftruncate(STDOUT_FILENO, start) != 0 ||
      lseek(STDOUT_FILENO, start, SEEK_SET) != start) {
    return FailedOn("standard output", true);
  }
  messageBytesSent_ = 0;
  return kDosOk;
}

IoResult PosixPlatform::SendInputToOutput() {
  if (!filter_ || outputSent_ || !passInput_ || messageOut_) return kDosOk;
  FlushConsole();
  outputSent_ = true;  // once is all: a failed copy is not tried again
  if (inputLeftBehind_ || (messageBytesSent_ > 0 && outputStart_ < 0)) {
    // A pipe or a terminal keeps what it was given.
    WriteDiagnostic("standard output holds only the first " +
                    std::to_string(messageBytesSent_) +
                    " bytes of the tagged message");
    return kDosOk;
  }
  if (messageBytesSent_ > 0) {
    IoResult code = TakeBackMessage();
    if (code != kDosOk) {
      WriteDiagnostic("standard output holds only the first " +
                      std::to_string(messageBytesSent_) +
                      " bytes of the tagged message");
      return code;
    }
  }
  uint64_t sent = 0;
  IoResult code = SendInput(&sent);
  if (code == kDosOk && InputChanged()) {
    WriteDiagnostic(
        "standard input changed while it was read: standard output holds "
        "it as it was read, not as it came");
  }
  if (code != kDosOk) {
    WriteDiagnostic("standard output holds only the first " +
                    std::to_string(sent) + " bytes of the input" +
                    (code == kDosBreak ? ": the break cut it short" : ""));
  }
  if (code != kDosOk) return code;
  return SyncOutput(IsRegularStream(STDOUT_FILENO));
}

IoResult PosixPlatform::SendInput(uint64_t* sent) {
  Stream output = StandardStream(STDOUT_FILENO, IsRegularStream(STDOUT_FILENO));
  // The input unchanged: what was spooled, what was read but failed to go
  // into the spool, then what was never read.
  if (spoolFd_ >= 0 && spooledBytes_ > 0) {
    std::string spoolName = work_.path + "/-";
    if (lseek(spoolFd_, 0, SEEK_SET) != 0) return FailedOn(spoolName, false);
    uint64_t fromSpool = 0;
    IoResult code = CopyStream(Stream{spoolFd_, spoolName, false}, output,
                               false, spooledBytes_, &fromSpool);
    *sent += fromSpool;
    if (code != kDosOk) return code;
    if (fromSpool < spooledBytes_) {
      errno = EIO;  // the spool is shorter than what went into it
      return FailedOn(spoolName, false);
    }
  }
  size_t written = 0;
  IoResult code = WriteBlock(output, unspooledInput_, &written);
  *sent += written;
  if (code != kDosOk || inputSpooled_) return code;
  // Where the input is the output, the copy would read what it wrote: it
  // ends where the input ended when the run began.
  uint64_t left = UINT64_MAX;
  if (inputIsOutput_) {
    off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
    left = at >= 0 && at < inputStamp_.size
               ? static_cast<uint64_t>(inputStamp_.size - at)
               : 0;
  }
  return CopyStream(StandardStream(STDIN_FILENO, IsRegularStream(STDIN_FILENO)),
                    output, false, left, sent);
}

IoResult PosixPlatform::EndFilter() {
  if (!filter_) return kDosOk;
  // A run ended by a failure or a break has its own code to end with; the
  // copy's failure is only told.
  IoResult code = SendInputToOutput();
  if (code != kDosOk && code != kDosBreak) {
    WriteDiagnostic(DescribeFailure(code));
  }
  // A message that went out was read to its end, as far as whoever reads
  // the file on after this run can tell.
  if (inputInPlace_ && messageOut_) lseek(STDIN_FILENO, 0, SEEK_END);
  if (spoolFd_ >= 0) close(spoolFd_);
  spoolFd_ = -1;
  if (filterInputFd_ >= 0) close(filterInputFd_);
  filterInputFd_ = -1;
  RemoveWorkDirectory(&work_);
  filter_ = false;
  return code;
}

}  // namespace jqt
