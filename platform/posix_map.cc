// Windows of a file mapped into memory, for reading large files without
// copying them. The pages of a window that were read can be given back
// before the window goes: the system counts the pages mapped into a
// process as its memory.
//
// A mapped file that shrinks makes every touch of a page past its new end
// raise SIGBUS, which would end the process. While a window is mapped, a
// handler for SIGBUS puts a page of zeros in place of the one touched, so
// the reading goes on over zeros, and notes it; giving the window back
// then fails, and the caller knows the bytes it read were not the file's.
// The handler is set when the first window is mapped and stays for the
// rest of the run: a SIGBUS outside a window still ends the process.
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/posix_platform.h"

namespace jqt {

namespace {

// The window a SIGBUS may hit. The handler can reach nothing but
// file-scope state; the programs map one window at a time.
struct Window {
  char* start = nullptr;
  size_t size = 0;
  volatile sig_atomic_t shrank = 0;
  struct sigaction previous;
  bool handlerSet = false;
};
Window gWindow;

void OnBusError(int signal, siginfo_t* info, void* context) {
  // The touch that faulted may sit between a call and its errno check.
  int savedErrno = errno;
  char* at = static_cast<char*>(info->si_addr);
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (gWindow.start != nullptr && at >= gWindow.start &&
      at < gWindow.start + gWindow.size) {
    char* pageStart =
        gWindow.start + (static_cast<size_t>(at - gWindow.start) / page) * page;
    if (mmap(pageStart, page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      gWindow.shrank = 1;
      errno = savedErrno;
      return;  // the touch is made again, now on zeros
    }
  }
  // Not a window's page: the error it always was, once the touch is made
  // again.
  sigaction(SIGBUS, &gWindow.previous, nullptr);
  gWindow.handlerSet = false;
  errno = savedErrno;
  (void)signal;
  (void)context;
}

// Sets the handler for SIGBUS, unless it is set already.
bool SetBusHandler() {
  if (gWindow.handlerSet) return true;
  struct sigaction onBus = {};
  onBus.sa_sigaction = OnBusError;
  onBus.sa_flags = SA_SIGINFO;
  sigemptyset(&onBus.sa_mask);
  if (sigaction(SIGBUS, &onBus, &gWindow.previous) != 0) return false;
  gWindow.handlerSet = true;
  return true;
}

}  // namespace

IoResult PosixPlatform::MapWindow(FileId file, int64_t offset, size_t size,
                                  const char** data, size_t* mapped) {
  struct stat st;
  if (gWindow.start != nullptr || offset < 0 || fstat(file, &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return kDosInvalidFunction;
  }
  *mapped = 0;
  if (offset >= st.st_size) return kDosOk;
  // Only what the file holds now is mapped, from the page the window
  // begins in.
  size_t length = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(size), st.st_size - offset));
  int64_t page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
  size_t lead = static_cast<size_t>(offset % page);
  if (!SetBusHandler()) return kDosInvalidFunction;
  // Not populated at once: the system maps the pages of the page cache a
  // few dozen at a time as the scan touches them, which measured faster
  // than fetching the whole window in the call.
  void* window = mmap(nullptr, lead + length, PROT_READ, MAP_PRIVATE, file,
                      static_cast<off_t>(offset) - static_cast<off_t>(lead));
  if (window == MAP_FAILED) return kDosInvalidFunction;
  gWindow.start = static_cast<char*>(window);
  gWindow.size = lead + length;
  gWindow.shrank = 0;
  *data = gWindow.start + lead;
  *mapped = length;
  return kDosOk;
}

void PosixPlatform::ReleaseWindowPart(const char* data, size_t size) {
  if (data == nullptr || gWindow.start == nullptr || data < gWindow.start ||
      data + size > gWindow.start + gWindow.size) {
    return;
  }
  // The pages that hold nothing but bytes read: the bytes before @a data
  // were read before it.
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(data) / page * page;
  uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
  if (to > from) {
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  }
}

size_t PosixPlatform::CountProcessors() {
  // Those the run is bound to (taskset, a container's share), not every
  // one the machine has: more threads than processors only take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<size_t>(count) : 1;
}

IoResult PosixPlatform::UnmapWindow(const char* data, size_t mapped) {
  if (data == nullptr || gWindow.start == nullptr || data < gWindow.start ||
      data + mapped > gWindow.start + gWindow.size) {
    return kDosOk;
  }
  munmap(gWindow.start, gWindow.size);
  bool shrank = gWindow.shrank != 0;
  gWindow.start = nullptr;
  gWindow.size = 0;
  return shrank ? kDosReadError : kDosOk;
}

}  // namespace jqt
