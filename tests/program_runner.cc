#include "tests/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace jqt {

std::string JqtPath() { return JQT_PATH; }
std::string JqtCompPath() { return JQTCOMP_PATH; }
std::string FaketimePath() { return FAKETIME_PATH; }

ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::string& directory,
                         const std::string& input,
                         const std::string& fakeTime) {
  std::vector<std::string> command;
  if (!fakeTime.empty()) {
    command = {FaketimePath(), "-f", fakeTime};
  }
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());

  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return {};
  // The child may end before it has read every key.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    dup2(fromChild[1], STDERR_FILENO);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // faketime preloads its library; a sanitizer build must not object.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(toChild[1]);
  ProgramResult result;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fromChild[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fromChild[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace jqt
