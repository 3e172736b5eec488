// The POSIX platform's process: its arguments, environment and clock,
// standard input read whole, a program run in this one's place, the exit.
#include <time.h>
#include <unistd.h>
// After a system header, which tells whether the C library is glibc.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/posix_edit.h"
#include "platform/posix_platform.h"

namespace jqt {

namespace {

// A run allocates its buffers of a hundred KiB or so (a reader's block,
// a line's) a few at a time, and glibc would map and unmap each one for
// itself: taken from a heap that grows a megabyte at a time and keeps
// what is freed, they cost no system call each. Larger blocks are still
// mapped, and given back once freed. Set before anything is allocated
// (the C++ library's own start-up allocates first): the heap's first
// growth then takes the megabyte in the same call.
__attribute__((constructor(101))) void SetUpHeap() {
#if defined(__GLIBC__)
  constexpr int kMegabyte = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kMegabyte);
  mallopt(M_TOP_PAD, kMegabyte);
  mallopt(M_TRIM_THRESHOLD, 4 * kMegabyte);
#endif
}

}  // namespace

IoResult PosixPlatform::ReadStandardInput(std::string* text) {
  text->clear();
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      text->append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return kDosOk;
    } else if (errno != EINTR) {
      return {kDosReadError, "standard input", std::strerror(errno)};
    } else if (BreakFlagSet()) {
      return kDosBreak;
    }
  }
}

IoResult PosixPlatform::RunProgramInstead(
    std::string_view name, const std::vector<std::string>& arguments) {
  // The one installed with this program first: a program of another
  // version found on PATH may not know what this one relies on.
  std::string path = FindProgramPath(std::string(name), true);
  if (path.empty()) {
    return {kDosFileNotFound, name,
            "not found beside " + programName_ + " nor on PATH"};
  }
  FlushConsole();
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The lock descriptors close on exec, which hands the locks on.
  execv(path.c_str(), argv.data());
  DosCode failure = errno == ENOENT ? kDosFileNotFound : kDosAccessDenied;
  return {failure, path, std::strerror(errno)};
}

PosixPlatform::PosixPlatform(int argc, char** argv) {
  if (argc > 0) {
    programName_ = argv[0];
    programName_.erase(0, programName_.rfind('/') + 1);
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') arguments_.emplace_back(argv[i]);
  }
}

void PosixPlatform::StartFilterConsole(bool passInput) {
  filter_ = true;
  passInput_ = passInput;
  StartFilterTerminal();
}

void PosixPlatform::Pause(int milliseconds) {
  FlushConsole();
  EndMoment();
  struct timespec wait = {milliseconds / 1000,
                          static_cast<long>(milliseconds % 1000) * 1000000};
  // A signal cuts it short, which only makes the wait shorter.
  nanosleep(&wait, nullptr);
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

std::string PosixPlatform::GetEnvironmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? value : "";
}

void PosixPlatform::Exit(int code) {
  FlushConsole();
  // A break that cut off the input going back out ends the run as a break.
  if (EndFilter() == kDosBreak && code != kDosBreak) {
    WriteBreakMark();
    FlushConsole();
    code = kDosBreak;
  }
  std::exit(code & 0xFF);
}

}  // namespace jqt
