/*
 * Starts a program in a child process, feeds its standard input while collecting its two output
 * streams, and hands back the text with the exit code. The parent creates three pipes and forks;
 * the child wires them up, applies user, directory and environment, and executes the program. One
 * poll loop then moves the data until both outputs have ended, after which the child is reaped and
 * its faketime entries are removed. The remaining helpers build a compiled tag library through
 * that same path, and prepare strace arguments or read strace logs.
 */
#include "tests/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace jqt {

std::string JqtPath() { return JQT_PATH; }
std::string JqtCompPath() { return JQTCOMP_PATH; }
std::string JqtEditPath() { return JQT_EDIT_PATH; }
std::string JqtFindPath() { return JQT_FIND_PATH; }
std::string JqtAddPath() { return JQT_ADD_PATH; }
std::string SourceDir() { return JQT_SOURCE_DIR; }
std::string LibFaketimePath() { return LIBFAKETIME_PATH; }

// Failures of unlink are ignored, so a run that made no such entries needs no special case.
void RemoveFaketimeEntries(int pid) {
  std::string number = std::to_string(pid);
  unlink(("/dev/shm/faketime_shm_" + number).c_str());
  unlink(("/dev/shm/sem.faketime_sem_" + number).c_str());
}

namespace {

// Runs in the forked child and leaves only by exec or _exit. Code 126 means the setup failed and
// 127 that the exec did; the caller sees either as an ordinary exit code.
[[noreturn]] void StartChild(const ProgramRun& run, int in, int out, int err) {
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(run.errorsToOutput ? out : err, STDERR_FILENO);
  // This also closes the child's copy of the write end of its own input pipe; while that stayed
  // open, the program would never see end of input.
  for (int fd = 3; fd < 256; ++fd) close(fd);
  if (run.user) {
    if (!BecomeUser(*run.user)) _exit(126);
    setenv("HOME", run.user->home.c_str(), 1);
  }
  if (chdir(run.directory.c_str()) != 0) _exit(126);
  // faketime preloads its library; a sanitizer build must not object.
  setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  // The split is at the first "=", so "A=b=c" sets A to "b=c". A setting here can replace
  // ASAN_OPTIONS above, but LD_PRELOAD and FAKETIME below win when a fake time is given.
  for (const std::string& setting : run.environment) {
    size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(),
           setting.substr(equals + 1).c_str(), 1);
  }
  // faketime's library is preloaded here rather than through the faketime
  // program, whose shared-memory entries outlive a run that is killed and
  // then trip up a later run that gets the same process number.
  if (!run.fakeTime.empty()) {
    setenv("LD_PRELOAD", LibFaketimePath().c_str(), 1);
    setenv("FAKETIME", run.fakeTime.c_str(), 1);
  }
  std::vector<std::string> command = {run.program};
  command.insert(command.end(), run.arguments.begin(), run.arguments.end());
  // The pointers refer into the strings of command, so that vector must be complete before this
  // and stay unchanged until the exec.
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Takes what is waiting on @a fd into @a text; closes @a fd at its end.
void Drain(int& fd, std::string& text) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    // Reached at end of file or on a real error; an interrupted read leaves the descriptor open
    // for the next round. The -1 tells the caller's loop that this stream is finished.
    close(fd);
    fd = -1;
  }
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  int toChild[2];
  int fromChild[2];
  int errFromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0 || pipe(errFromChild) != 0) {
    return {};
  }
  // The child may end before it has read all its input.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) StartChild(run, toChild[0], fromChild[1], errFromChild[1]);
  // The parent must drop its copies of the child's ends, or the reads below would never reach end
  // of file.
  close(toChild[0]);
  close(fromChild[1]);
  close(errFromChild[1]);
  int in = toChild[1];
  int out = fromChild[0];
  int err = errFromChild[0];
  // Poll promises only some room in the pipe, so a large blocking write could hang while the child
  // waits for its output to be read.
  fcntl(in, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (run.input.empty()) {
    close(in);
    in = -1;
  }
  ProgramResult result;
  while (out >= 0 || err >= 0) {
    // Poll skips negative descriptors and sets their revents to 0, so closed streams can stay in
    // the array.
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) Drain(out, result.output);
    if (fds[1].revents != 0) Drain(err, result.errors);
    // The limit is checked after a whole read, so the result can exceed it: with a limit of 100
    // and 300 bytes waiting, all 300 are kept.
    if (out >= 0 && result.output.size() >= run.outputLimit) {
      close(out);
      out = -1;
    }
    if (in >= 0 && fds[2].revents != 0) {
      size_t size = std::min<size_t>(run.input.size() - written, 1 << 20);
      ssize_t n = write(in, run.input.data() + written, size);
      if (n > 0) written += static_cast<size_t>(n);
      // A full pipe or an interruption means trying again later; another error, such as the reader
      // having gone, ends the input without failing the run.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
          written == run.input.size()) {
        close(in);
        in = -1;
      }
    }
  }
  if (in >= 0) close(in);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RemoveFaketimeEntries(pid);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::string& directory, const std::string& input,
                         const std::string& fakeTime) {
  ProgramRun run;
  run.program = program;
  run.arguments = arguments;
  run.directory = directory;
  run.input = input;
  run.fakeTime = fakeTime;
  return RunProgram(run);
}

std::vector<std::string> KillAtCallArguments(const std::string& call,
                                             int occurrence) {
  // For "write" and 3 the last argument is "inject=write:signal=KILL:when=3".
  return {"-f",
          "-o",
          "/dev/null",
          "-e",
          "trace=" + call,
          "-e",
          "inject=" + call + ":signal=KILL:when=" + std::to_string(occurrence)};
}

bool MakeCompiledLibrary(const std::vector<std::string>& tags) {
  if (mkdir("lib", 0755) != 0 && errno != EEXIST) return false;
  std::string source;
  for (const std::string& tag : tags) source += tag + "\r\n*\r\n";
  std::ofstream file("lib/JQT.SRC", std::ios::binary | std::ios::trunc);
  file << source;
  // Closing flushes the buffer, so the check that follows also catches a late write error.
  file.close();
  if (!file) return false;
  return RunProgram(JqtCompPath(), {"lib/"}, ".", "", "").exitCode == 0;
}

std::vector<std::string> SystemCallsIn(const std::string& log) {
  std::vector<std::string> calls;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // After the process number and the blanks that pad it.
    size_t start = line.find_first_not_of(' ', line.find(' '));
    if (start == std::string::npos) continue;
    // In "123  openat(AT_FDCWD" the name runs from index 5 up to the parenthesis at 11, giving
    // "openat".
    size_t end = line.find('(', start);
    std::string name = line.substr(start, end - start);
    if (end == std::string::npos || name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
            std::string::npos) {
      continue;  // a signal, the end of the process, a call resumed
    }
    calls.push_back(name);
  }
  return calls;
}

}  // namespace jqt
