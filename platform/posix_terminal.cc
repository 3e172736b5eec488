// Console, keyboard, break, clock and exit of the POSIX platform.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/console_text.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

volatile sig_atomic_t gBreakRequested = 0;
// Set when the terminal itself has echoed "^C" for the break.
volatile sig_atomic_t gCaretEchoed = 0;
int gTerminalFd = -1;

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
  gBreakRequested = 1;
  // A Ctrl-C typed on the terminal has been echoed as "^C" by the terminal
  // itself when echo of control characters is on.
  if (SentByTerminal(info) && gTerminalFd >= 0) {
    struct termios mode;
    if (tcgetattr(gTerminalFd, &mode) == 0 && (mode.c_lflag & ECHO) &&
        (mode.c_lflag & ECHOCTL)) {
      gCaretEchoed = 1;
    }
  }
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or full console loses its text, nothing more
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Waits up to @a timeoutMs (-1: for ever) for a byte on standard input.
// Returns the byte, -1 at the end of input or on a break, -2 on timeout.
int ReadInputByte(int timeoutMs) {
  for (;;) {
    if (gBreakRequested) return -1;
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&pfd, 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) return -2;
    unsigned char byte;
    ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Drops the rest of an escape sequence whose Esc has been read: "[" or "O"
// and then parameter bytes up to a final byte, or a single key after Esc
// (Alt and a key).
void DropEscapeSequence(int second) {
  if (second != '[' && second != 'O') return;
  for (;;) {
    int byte = ReadInputByte(kEscapeSequenceMs);
    if (byte < 0) return;
    if (byte >= 0x40 && byte <= 0x7E) return;
  }
}

}  // namespace

PosixPlatform::PosixPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') arguments_.emplace_back(argv[i]);
  }
}

void PosixPlatform::StartConsole() {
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
  if (isatty(STDIN_FILENO) == 1) {
    gTerminalFd = STDIN_FILENO;
  } else if (outputIsTerminal_) {
    gTerminalFd = STDOUT_FILENO;
  }
  std::setlocale(LC_CTYPE, "");
  utf8Terminal_ =
      outputIsTerminal_ && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

void PosixPlatform::WriteConsole(std::string_view text) {
  if (utf8Terminal_) {
    consoleBuffer_ += TextForUtf8Terminal(text);
  } else {
    consoleBuffer_ += text;
  }
  if (text.find('\n') != std::string_view::npos ||
      consoleBuffer_.size() >= 4096) {
    FlushConsole();
  }
}

void PosixPlatform::FlushConsole() {
  WriteAll(STDOUT_FILENO, consoleBuffer_.data(), consoleBuffer_.size());
  consoleBuffer_.clear();
}

void PosixPlatform::WriteBreakMark() {
  WriteConsole(gCaretEchoed && outputIsTerminal_ ? "\n" : "^C\n");
}

bool PosixPlatform::BreakRequested() { return gBreakRequested != 0; }

int PosixPlatform::ReadKey() {
  FlushConsole();
  if (isatty(STDIN_FILENO) == 1) return ReadTerminalKey();
  return ReadPipedKey();
}

int PosixPlatform::ReadPipedKey() {
  int byte = ReadInputByte(-1);
  return byte < 0 ? kKeyEscape : byte;
}

int PosixPlatform::ReadTerminalKey() {
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return ReadPipedKey();
  struct termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);  // Enter must arrive as CR
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps keys typed ahead; they are read in order.
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  int key = ReadInputByte(-1);
  if (key == kKeyEscape) {
    int second = ReadInputByte(kEscapeSequenceMs);
    if (second >= 0) {
      DropEscapeSequence(second);
      key = kKeyExtended;
    }
  } else if (key < 0) {
    key = kKeyEscape;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return key;
}

TimeOfDay PosixPlatform::GetTimeOfDay() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  TimeOfDay time;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return time;
}

std::vector<std::string> PosixPlatform::GetArguments() { return arguments_; }

void PosixPlatform::Exit(int code) {
  FlushConsole();
  std::exit(code & 0xFF);
}

}  // namespace jqt
