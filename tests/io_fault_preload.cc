// A library the filter tests preload into JQT to make one read or write
// fail with EIO, as a failing disk would: JQT_IO_FAULT="read N" (or
// "write N") fails the N-th such call (a pread is a read too), counted
// from 1, on a regular file whose path begins with JQT_IO_FAULT_DIR. When it
// fails a call it says so on standard error ("io fault injected"), so that a
// test can tell when N has passed the last call.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Call { kRead, kWrite };

struct Fault {
  bool parsed = false;
  bool armed = false;
  Call call = Call::kRead;
  long when = 0;
  long seen = 0;
  std::string directory;
};

Fault& TheFault() {
  static Fault fault;
  if (!fault.parsed) {
    fault.parsed = true;
    const char* setting = std::getenv("JQT_IO_FAULT");
    const char* directory = std::getenv("JQT_IO_FAULT_DIR");
    char word[8] = {};
    if (setting != nullptr && directory != nullptr &&
        std::sscanf(setting, "%7s %ld", word, &fault.when) == 2) {
      fault.armed = true;
      fault.call = std::strcmp(word, "write") == 0 ? Call::kWrite : Call::kRead;
      fault.directory = directory;
    }
  }
  return fault;
}

// The calls themselves, straight to the kernel: looking up the next
// library's read and write can come too early in a sanitizer build.
ssize_t RealRead(int fd, void* buffer, size_t size) {
  return syscall(SYS_read, fd, buffer, size);
}

ssize_t RealPread(int fd, void* buffer, size_t size, off_t offset) {
  return syscall(SYS_pread64, fd, buffer, size, offset);
}

ssize_t RealWrite(int fd, const void* data, size_t size) {
  return syscall(SYS_write, fd, data, size);
}

bool InFaultDirectory(int fd, const std::string& directory) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  ssize_t size = readlink(link, path, sizeof path - 1);
  if (size <= 0) return false;
  return std::string(path, static_cast<size_t>(size))
      .starts_with(directory + "/");
}

bool FailsNow(int fd, Call call) {
  Fault& fault = TheFault();
  if (!fault.armed || fault.call != call ||
      !InFaultDirectory(fd, fault.directory)) {
    return false;
  }
  if (++fault.seen != fault.when) return false;
  static const char kNote[] = "io fault injected\n";
  RealWrite(STDERR_FILENO, kNote, sizeof kNote - 1);
  errno = EIO;
  return true;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  if (FailsNow(fd, Call::kRead)) return -1;
  return RealRead(fd, buffer, size);
}

// A read at a given place is a read as any other.
extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  if (FailsNow(fd, Call::kRead)) return -1;
  return RealPread(fd, buffer, size, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  return pread(fd, buffer, size, offset);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (FailsNow(fd, Call::kWrite)) return -1;
  return RealWrite(fd, data, size);
}
