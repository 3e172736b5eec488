#include "tests/pty_jqt.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {

using namespace std::chrono_literals;

namespace {

// Runs JQT as a shell runs a job: in a process group of its own, in the
// foreground of the pseudo-terminal, so that Ctrl-C and Ctrl-Z typed there
// reach it (a process group without a parent in the session would not be
// stopped). Ends with JQT's exit code, or by JQT's signal.
[[noreturn]] void RunAsJob(const std::vector<std::string>& arguments,
                           bool filter) {
  pid_t job = fork();
  if (job == 0) {
    // The job takes the terminal's foreground itself as well, as a shell's
    // child does: whichever of the two comes first, JQT never runs in the
    // background, where setting the terminal's mode would stop it.
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    if (filter) {
      // The message from the file "in" to the file "out"; the terminal
      // keeps standard error and stays the controlling terminal.
      int in = open("in", O_RDONLY);
      int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      close(in);
      close(out);
    }
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C.UTF-8", 1);
    setenv("TERM", "xterm", 1);
    // faketime's library, preloaded here rather than through the faketime
    // program, so that JQT itself is the job that gets the signals.
    setenv("LD_PRELOAD", LibFaketimePath().c_str(), 1);
    setenv("FAKETIME", kFixedTime, 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    std::string jqt = JqtPath();
    std::vector<char*> argv = {jqt.data()};
    std::vector<std::string> words = arguments;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(job, job);
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, job);
  int status = 0;
  // A stopped job is left stopped: the test resumes it.
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  RemoveFaketimeEntries(job);
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace

PtyJqt::PtyJqt(std::vector<std::string> arguments, bool echo, bool filter)
    : arguments_(std::move(arguments)), filter_(filter) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed, errno " << errno;
    return;
  }
  // A cooked terminal with echo, as a shell leaves it. VMIN and VTIME
  // (unused while canonical) get values JQT's key reading never sets, so
  // that a mode not handed back shows.
  termios mode;
  tcgetattr(slave_, &mode);
  mode.c_lflag |= ICANON | ECHO | ECHOCTL | ISIG;
  if (!echo) mode.c_lflag &= ~ECHO;
  mode.c_iflag |= ICRNL;
  mode.c_cc[VMIN] = 4;
  mode.c_cc[VTIME] = 7;
  tcsetattr(slave_, TCSANOW, &mode);
  tcgetattr(slave_, &modeBefore_);
  StartChild();
}

void PtyJqt::StartChild() {
  pid_ = fork();
  if (pid_ != 0) return;
  // The child: a session of its own with the pseudo-terminal as its
  // controlling terminal.
  setsid();
  ioctl(slave_, TIOCSCTTY, 0);
  dup2(slave_, STDIN_FILENO);
  dup2(slave_, STDOUT_FILENO);
  dup2(slave_, STDERR_FILENO);
  close(master_);
  close(slave_);
  RunAsJob(arguments_, filter_);
}

pid_t PtyJqt::JobPid() const { return tcgetpgrp(master_); }

bool PtyJqt::WaitForStop() {
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    std::string stat =
        ReadFileBytes("/proc/" + std::to_string(JobPid()) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() &&
        stat[paren + 2] == 'T') {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "JQT did not stop";
  return false;
}

bool PtyJqt::WaitForKeyMode() {
  auto deadline = Clock::now() + kPatience;
  while (ModeNow().c_lflag & ICANON) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the terminal stayed canonical";
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string PtyJqt::UnreadInput() {
  termios mode = ModeNow();
  mode.c_lflag &= ~(ICANON | ECHO);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &mode);
  std::string unread;
  char buffer[256];
  ssize_t got;
  while ((got = read(slave_, buffer, sizeof buffer)) > 0) {
    unread.append(buffer, static_cast<size_t>(got));
  }
  tcsetattr(slave_, TCSANOW, &modeBefore_);
  return unread;
}

PtyJqt::~PtyJqt() {
  if (Running()) {
    pid_t job = JobPid();
    if (job > 0 && job != pid_) kill(job, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

bool PtyJqt::ReadUntil(Clock::time_point deadline) {
  pollfd pfd = {master_, POLLIN, 0};
  int ready;
  do {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    ready = poll(&pfd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char buffer[4096];
  ssize_t got = read(master_, buffer, sizeof buffer);
  for (ssize_t i = 0; i < got; ++i) {
    if (buffer[i] != '\r') output_ += buffer[i];
  }
  return got > 0;
}

bool PtyJqt::WaitFor(std::string_view text) {
  auto deadline = Clock::now() + kPatience;
  for (;;) {
    size_t found = output_.find(text, waitedTo_);
    if (found != std::string::npos) {
      waitedTo_ = found + text.size();
      return true;
    }
    if (Clock::now() >= deadline) break;
    ReadUntil(deadline);
  }
  ADD_FAILURE() << "no \"" << text << "\" within the time; printed:\n"
                << output_;
  return false;
}

bool PtyJqt::WaitForKeyRead() { return WaitFor(kPrompt) && WaitForKeyMode(); }

void PtyJqt::Send(std::string_view bytes) {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

bool PtyJqt::Running() {
  if (pid_ <= 0) return false;
  pid_t ended = waitpid(pid_, &status_, WNOHANG);
  if (ended == pid_) pid_ = -1;
  return ended == 0;
}

int PtyJqt::WaitForExit() {
  auto deadline = Clock::now() + kPatience;
  while (Running() && Clock::now() < deadline) {
    ReadUntil(std::min(deadline, Clock::now() + 20ms));
  }
  if (pid_ > 0) {
    ADD_FAILURE() << "JQT did not end; printed:\n" << output_;
    return -1;
  }
  // What it printed last may still wait on the master side.
  while (ReadUntil(Clock::now())) {
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

termios PtyJqt::ModeNow() const {
  termios mode{};
  tcgetattr(slave_, &mode);
  return mode;
}

void ExpectModeRestored(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

size_t CountOf(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

std::string LastShownTag(const std::string& output) {
  constexpr std::string_view kLoaded = "Tag Loaded.\nJQT ";
  size_t start = output.rfind(kLoaded);
  if (start != std::string::npos) {
    start += kLoaded.size();
  } else {
    // A filter run shows no progress lines: the tag stands first or after
    // the line end that ended the last prompt.
    start = output.rfind("JQT ");
    if (start == std::string::npos ||
        (start > 0 && output[start - 1] != '\n')) {
      return "";
    }
    start += 4;
  }
  return output.substr(start, output.find('\n', start) - start);
}

}  // namespace jqt
