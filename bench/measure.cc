// measure: runs a command several times and reports its wall time and peak
// memory.
//
// Usage:
//   measure [--runs N] [--warmup W] [--dir DIR] [--stdin FILE] [--any-status]
//           [--restore FROM:TO] [--stdout FILE] -- COMMAND [ARGUMENTS...]
//
// The command runs W times unmeasured (1 by default, to fill the caches),
// then N times measured (10 by default), each time in DIR if given, with
// standard input from FILE (/dev/null by default), standard output sent to
// the --stdout FILE (emptied for each run; /dev/null by default; "|" for a
// pipe that this program drains, counted in the run's time, as a reader
// such as an editor would) and standard error to /dev/null. A run that exits
// other than with status 0 stops the measurement with an error, unless
// --any-status is given: a failing program is usually a fast one, and its
// figures would mislead. With
// --restore, the file FROM is copied over TO (both in DIR) before every
// run, unmeasured: a command that changes its input, such as a merge that
// tags a message, then meets the same input each time.
//
// It prints one line:
//   runs=N median_ms=T min_ms=T max_ms=T user_ms=T sys_ms=T peak_rss_kib=K
// where user_ms and sys_ms are the means of the time the command spent in
// its own code and in the system's for it (the system counts them in whole
// clock ticks, so only their mean over many runs means anything), and
// peak_rss_kib is the largest ru_maxrss of the measured runs. Linux counts
// into a child's ru_maxrss what the forked copy of this program held
// before the exec, so about a megabyte is a floor under every figure:
// measure /bin/true to see it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
  int runs = 10;
  int warmup = 1;
  std::string dir;
  std::string input = "/dev/null";
  std::string output = "/dev/null";
  bool anyStatus = false;
  std::string restoreFrom;
  std::string restoreTo;
  std::vector<char*> command;  // ends with a null pointer for execvp
};

struct Sample {
  double milliseconds = 0;
  double userMilliseconds = 0;
  double systemMilliseconds = 0;
  long maxRssKib = 0;
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "measure: %s\n"
               "usage: measure [--runs N] [--warmup W] [--dir DIR] "
               "[--stdin FILE] [--any-status] [--restore FROM:TO] "
               "[--stdout FILE] -- COMMAND [ARGUMENTS...]\n",
               problem);
  std::exit(2);
}

int ParseCount(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 1000000) {
    Usage("not a count");
  }
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "--") {
      ++i;
      break;
    }
    if (flag == "--any-status") {
      options.anyStatus = true;
      continue;
    }
    if (i + 1 >= argc) Usage("an option lacks its value");
    const char* value = argv[++i];
    if (flag == "--runs")
      options.runs = ParseCount(value);
    else if (flag == "--warmup")
      options.warmup = ParseCount(value);
    else if (flag == "--dir")
      options.dir = value;
    else if (flag == "--stdin")
      options.input = value;
    else if (flag == "--stdout")
      options.output = value;
    else if (flag == "--restore" && std::strchr(value, ':') != nullptr) {
      std::string_view pair = value;
      options.restoreFrom = pair.substr(0, pair.find(':'));
      options.restoreTo = pair.substr(pair.find(':') + 1);
    } else
      Usage("unknown option");
  }
  if (i >= argc) Usage("no command given");
  if (options.runs < 1) Usage("--runs must be at least 1");
  options.command.assign(argv + i, argv + argc);
  options.command.push_back(nullptr);
  return options;
}

// Points file descriptor @a target at @a name; in the child, so a failure
// ends it with a status the parent reports.
void Redirect(int target, const char* name, int flags) {
  int fd = open(name, flags, 0644);
  if (fd < 0 || dup2(fd, target) < 0) {
    std::fprintf(stderr, "measure: %s: %s\n", name, std::strerror(errno));
    _exit(127);
  }
  close(fd);
}

[[noreturn]] void RunChild(const Options& options, int pipeEnd) {
  if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
    std::fprintf(stderr, "measure: %s: %s\n", options.dir.c_str(),
                 std::strerror(errno));
    _exit(127);
  }
  Redirect(STDIN_FILENO, options.input.c_str(), O_RDONLY);
  // Errors of our own still reach the terminal until the exec.
  int savedError = dup(STDERR_FILENO);
  fcntl(savedError, F_SETFD, FD_CLOEXEC);
  if (pipeEnd >= 0) {
    if (dup2(pipeEnd, STDOUT_FILENO) < 0) _exit(127);
    close(pipeEnd);
  } else {
    Redirect(STDOUT_FILENO, options.output.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC);
  }
  Redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
  execvp(options.command[0], options.command.data());
  dprintf(savedError, "measure: %s: %s\n", options.command[0],
          std::strerror(errno));
  _exit(127);
}

void CheckStatus(const Options& options, int status) {
  if (options.anyStatus) return;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFEXITED(status)) {
    std::fprintf(stderr, "measure: %s exited with status %d\n",
                 options.command[0], WEXITSTATUS(status));
  } else {
    std::fprintf(stderr, "measure: %s ended by signal %d\n", options.command[0],
                 WTERMSIG(status));
  }
  std::exit(1);
}

double MillisecondsOf(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 +
         static_cast<double>(time.tv_usec) / 1e3;
}

std::string InDirectory(const Options& options, const std::string& name) {
  if (options.dir.empty() || name.starts_with('/')) return name;
  return options.dir + "/" + name;
}

// Copies the file the command changes back to how it was.
void Restore(const Options& options) {
  if (options.restoreFrom.empty()) return;
  std::string from = InDirectory(options, options.restoreFrom);
  std::string to = InDirectory(options, options.restoreTo);
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::fprintf(stderr, "measure: cannot restore %s from %s\n", to.c_str(),
                 from.c_str());
    std::exit(1);
  }
  std::vector<char> block(1 << 20);
  ssize_t n;
  while ((n = read(in, block.data(), block.size())) > 0) {
    if (write(out, block.data(), static_cast<size_t>(n)) != n) {
      std::perror("measure: restore");
      std::exit(1);
    }
  }
  close(in);
  close(out);
}

// Reads the pipe @a fd to its end, throwing away what comes.
void DrainPipe(int fd) {
  std::vector<char> block(1 << 16);
  for (;;) {
    ssize_t n = read(fd, block.data(), block.size());
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(fd);
}

Sample RunOnce(const Options& options) {
  Restore(options);
  int ends[2] = {-1, -1};
  bool piped = options.output == "|";
  if (piped && pipe(ends) != 0) {
    std::perror("measure: pipe");
    std::exit(1);
  }
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("measure: fork");
    std::exit(1);
  }
  if (child == 0) {
    if (piped) close(ends[0]);
    RunChild(options, ends[1]);
  }
  if (piped) {
    close(ends[1]);
    DrainPipe(ends[0]);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("measure: wait4");
      std::exit(1);
    }
  }
  auto stop = std::chrono::steady_clock::now();
  CheckStatus(options, status);
  std::chrono::duration<double, std::milli> elapsed = stop - start;
  return Sample{elapsed.count(), MillisecondsOf(usage.ru_utime),
                MillisecondsOf(usage.ru_stime), usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  for (int i = 0; i < options.warmup; ++i) RunOnce(options);
  std::vector<double> times, userTimes, systemTimes;
  long peakRss = 0;
  for (int i = 0; i < options.runs; ++i) {
    Sample sample = RunOnce(options);
    times.push_back(sample.milliseconds);
    userTimes.push_back(sample.userMilliseconds);
    systemTimes.push_back(sample.systemMilliseconds);
    peakRss = std::max(peakRss, sample.maxRssKib);
  }
  auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
  std::printf(
      "runs=%d median_ms=%.3f min_ms=%.3f max_ms=%.3f user_ms=%.3f "
      "sys_ms=%.3f peak_rss_kib=%ld\n",
      options.runs, Median(times), *fastest, *slowest, Mean(userTimes),
      Mean(systemTimes), peakRss);
  return 0;
}
