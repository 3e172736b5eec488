// The console, the keyboard and the break of the POSIX platform.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/console_text.h"
#include "platform/dos_names.h"
#include "platform/key_sequence.h"
#include "platform/posix_terminal.h"

namespace jqt {

namespace {

volatile sig_atomic_t gBreakRequested = 0;
// Set when the terminal itself has echoed "^C" for the break.
volatile sig_atomic_t gCaretEchoed = 0;
int gTerminalFd = -1;
// gTerminalFd for a console on the standard streams: standard input where
// it is a terminal, else standard output where that is one. Which of them
// is asked only when a break comes, so that a run pays no look at its
// input for a break that never comes.
constexpr int kStandardTerminal = -2;
volatile sig_atomic_t gOutputIsTerminal = 0;

// The terminal the break was typed on, its mode in @a mode.
bool GetBreakTerminalMode(struct termios* mode) {
  if (gTerminalFd != kStandardTerminal) {
    return gTerminalFd >= 0 && tcgetattr(gTerminalFd, mode) == 0;
  }
  return tcgetattr(STDIN_FILENO, mode) == 0 ||
         (gOutputIsTerminal && tcgetattr(STDOUT_FILENO, mode) == 0);
}

// How long the rest of an escape sequence may take to arrive after its Esc.
constexpr int kEscapeSequenceMs = 50;

// Whether a signal came from the terminal driver (a key typed) rather than
// from kill() by another process.
bool SentByTerminal(const siginfo_t* info) {
  if (info == nullptr) return false;
#ifdef SI_KERNEL
  return info->si_code == SI_KERNEL;  // Linux says so outright
#else
  return info->si_code != SI_USER && info->si_code != SI_QUEUE;
#endif
}

void OnBreak(int, siginfo_t* info, void*) {
  // The code interrupted may be about to read errno of its own last call.
  int savedErrno = errno;
  gBreakRequested = 1;
  // A Ctrl-C typed on the terminal has been echoed as "^C" by the terminal
  // itself when echo of control characters is on.
  if (SentByTerminal(info)) {
    struct termios mode;
    if (GetBreakTerminalMode(&mode) && (mode.c_lflag & ECHO) &&
        (mode.c_lflag & ECHOCTL)) {
      gCaretEchoed = 1;
    }
  }
  errno = savedErrno;
}

// Whether the user's locale writes UTF-8. Asked only for a console that is
// a terminal, the one place where it counts: taking the locale on reads
// the system's locale files, a cost a run whose console is a file or a
// pipe need not pay.
bool IsUtf8Locale() {
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }();
  return utf8;
}

void WriteAll(int fd, const char* data, size_t size) {
  if (fd < 0) return;  // a console with nowhere to go
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      // A break gives up the rest: the console may never take it.
      if (errno == EINTR && !gBreakRequested) continue;
      return;  // a closed or full console loses its text, nothing more
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// What ReadInputByte returns besides a byte.
constexpr int kInputEnded = -1;  // the end of input, a failure or a break
constexpr int kInputTimedOut = -2;
constexpr int kInputStopped = -3;  // Ctrl-Z (only while a key is awaited)

// Set by Ctrl-Z while a key is awaited on a terminal.
volatile sig_atomic_t gStopRequested = 0;

void OnStop(int) { gStopRequested = 1; }

// Waits up to @a timeoutMs (-1: for ever) for a byte on @a fd.
int ReadInputByte(int fd, int timeoutMs) {
  for (;;) {
    if (gBreakRequested) return kInputEnded;
    if (gStopRequested) return kInputStopped;
    struct pollfd pfd = {fd, POLLIN, 0};
    int ready = poll(&pfd, 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kInputEnded;
    }
    if (ready == 0) return kInputTimedOut;
    unsigned char byte;
    ssize_t n = read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return kInputEnded;
  }
}

// Sets the terminal on @a fd to @a mode. TCSANOW keeps keys typed ahead;
// they are read in order.
void SetTerminalMode(int fd, const struct termios& mode) {
  while (tcsetattr(fd, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

// Ctrl-Z while a key is awaited: the terminal goes back to the mode it had,
// the process stops as it would have without the handler, and once the
// shell resumes it (fg) the key mode is set again.
void StopUntilResumed(int fd, const struct termios& saved,
                      const struct termios& raw) {
  SetTerminalMode(fd, saved);
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Here again after SIGCONT.
  gStopRequested = 0;
  signal(SIGTSTP, OnStop);
  SetTerminalMode(fd, raw);
}

// A closed standard stream would be handed to the next file the run opens,
// and console text or the message would then land in that file. Each
// closed one gets /dev/null instead, opened so that it still acts closed:
// standard input ends at once, console text on standard error goes nowhere,
// and, opened read-only, standard output fails every write.
void HoldClosedStandardStreams() {
  const int kModes[] = {O_RDONLY, O_RDONLY, O_WRONLY};
  // One poll tells all three apart: a closed descriptor comes back marked
  // invalid, an open one with nothing asked of it comes back quiet (or
  // with a hang-up or error, which it reports whatever is asked).
  struct pollfd streams[] = {
      {STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  int marked = poll(streams, 3, 0);
  if (marked == 0) return;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    bool closed = marked > 0 ? (streams[fd].revents & POLLNVAL) != 0
                             : fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) continue;
    int held = open("/dev/null", kModes[fd] | O_NOCTTY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

void PosixTerminal::StartConsole() {
  HoldClosedStandardStreams();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBreak;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a waiting read must wake
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A write beyond the file size limit then fails as a full disk does
  // (code 101), so the run can still put the message back and report.
  signal(SIGXFSZ, SIG_IGN);

  outputIsTerminal_ = isatty(STDOUT_FILENO) == 1;
  gOutputIsTerminal = outputIsTerminal_;
  gTerminalFd = kStandardTerminal;
  utf8Terminal_ = outputIsTerminal_ && IsUtf8Locale();
  const char* charset = std::getenv("JQT_CHARSET");
  if (charset != nullptr && *charset != '\0' &&
      !ParseLegacyCharset(charset, &tagCharset_)) {
    unknownCharset_ = charset;
  }
}

void PosixTerminal::StartFilterTerminal() {
  keyFd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  consoleFd_ = STDERR_FILENO;
  // Standard error sent where standard output goes (an editor's filter
  // command often reads both, "2>&1") would land in the message: the
  // console goes to the terminal then, or nowhere.
  struct stat out, err;
  if (fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
      out.st_dev == err.st_dev && out.st_ino == err.st_ino) {
    consoleFd_ = keyFd_;
  }
  outputIsTerminal_ = consoleFd_ >= 0 && isatty(consoleFd_) == 1;
  gTerminalFd = keyFd_ >= 0 ? keyFd_ : (outputIsTerminal_ ? consoleFd_ : -1);
  utf8Terminal_ = outputIsTerminal_ && IsUtf8Locale();
}

void PosixTerminal::WriteConsole(std::string_view text) {
  BufferConsoleText(text, LegacyCharset::kCp437);
}

void PosixTerminal::WriteTagText(std::string_view text) {
  // Told where the setting counts, once: it means nothing elsewhere.
  if (utf8Terminal_ && !unknownCharset_.empty()) {
    WarnAboutSetting("JQT_CHARSET=" + std::exchange(unknownCharset_, {}) +
                     ": not cp437, latin1 or cp1252; cp437 is used");
  }
  BufferConsoleText(text, tagCharset_);
}

void PosixTerminal::BufferConsoleText(std::string_view text,
                                      LegacyCharset charset) {
  size_t start = consoleBuffer_.size();
  if (utf8Terminal_) {
    consoleBuffer_ += TextForUtf8Terminal(text, charset);
  } else {
    consoleBuffer_ += text;
  }
  if (redrawMarked_) redrawText_.append(consoleBuffer_, start);
  // A terminal shows each line as it comes, so that a slow step shows what
  // the run is doing; elsewhere the lines go out together, at the latest
  // before a key is read, a diagnostic or filter output is written, a
  // pause, and the end of the run.
  if ((outputIsTerminal_ && text.find('\n') != std::string_view::npos) ||
      consoleBuffer_.size() >= 4096) {
    FlushConsole();
  }
}

void PosixTerminal::FlushConsole() {
  if (consoleBuffer_.empty()) return;
  WriteAll(consoleFd_, consoleBuffer_.data(), consoleBuffer_.size());
  consoleBuffer_.clear();
}

void PosixTerminal::MarkRedrawStart() {
  redrawMarked_ = true;
  redrawText_.clear();
}

void PosixTerminal::WriteBreakMark() {
  WriteConsole(gCaretEchoed && outputIsTerminal_ ? "\n" : "^C\n");
}

bool BreakFlagSet() { return gBreakRequested != 0; }

bool PosixTerminal::BreakRequested() { return gBreakRequested != 0; }

int PosixTerminal::ReadKey() {
  FlushConsole();
  // Whatever the user does meanwhile, what the run saw before is looked at
  // again once it goes on.
  EndMoment();
  if (keyFd_ < 0) return kKeyEscape;  // no terminal to ask: as at the end
  if (isatty(keyFd_) != 1) return ReadPipedKey();
  return ReadTerminalKey();
}

int PosixTerminal::ReadPipedKey() {
  int byte = ReadInputByte(keyFd_, -1);
  return byte < 0 ? kKeyEscape : byte;
}

int PosixTerminal::ReadTerminalKey() {
  struct termios saved;
  if (tcgetattr(keyFd_, &saved) != 0) return ReadPipedKey();
  struct termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);  // Enter must arrive as CR
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  gStopRequested = 0;
  signal(SIGTSTP, OnStop);
  SetTerminalMode(keyFd_, raw);
  std::string key = ReadTerminalKeyBytes(saved, raw);
  SetTerminalMode(keyFd_, saved);
  signal(SIGTSTP, SIG_DFL);
  redrawMarked_ = false;
  redrawText_.clear();
  return key.empty() ? kKeyEscape : KeyCodeOf(key);
}

std::string PosixTerminal::ReadTerminalKeyBytes(const struct termios& saved,
                                                const struct termios& raw) {
  std::string key;
  if (pendingKeyByte_ >= 0) {
    key += static_cast<char>(pendingKeyByte_);
    pendingKeyByte_ = -1;
  }
  // The first byte is awaited for ever, each further one of a key for a
  // moment only: a key's bytes come together, and a lone Esc is an Esc.
  while (!IsWholeKey(key)) {
    int byte = ReadInputByte(keyFd_, key.empty() ? -1 : kEscapeSequenceMs);
    if (byte == kInputStopped) {
      StopUntilResumed(keyFd_, saved, raw);
      // The shell may have written over the screen meanwhile.
      WriteAll(consoleFd_, redrawText_.data(), redrawText_.size());
      continue;
    }
    if (byte < 0) break;
    if (!key.empty() && !ContinuesKey(key, static_cast<unsigned char>(byte))) {
      pendingKeyByte_ = byte;  // the first byte of the next key
      break;
    }
    key += static_cast<char>(byte);
  }
  if (gBreakRequested) return {};
  return key;
}

}  // namespace jqt
