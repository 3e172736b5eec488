// A real editor running JQT as a filter: vim (or vim-tiny) on a
// pseudo-terminal, ":%!JQT Q P=lib -" on the message, then ":wq". The
// file then holds the tag, and nothing of JQT's console.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

using Clock = std::chrono::steady_clock;

// The first of vim and vim.tiny on PATH, or "".
std::string FindVim() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (const char* name : {"vim", "vim.tiny"}) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return "";
}

// Reads what the editor draws until @a text shows or @a patience passes;
// reading also keeps the editor from blocking on a full terminal.
bool ReadUntil(int master, std::string& screen, const std::string& text,
               std::chrono::milliseconds patience) {
  auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    if (!text.empty() && screen.find(text) != std::string::npos) return true;
    pollfd pfd = {master, POLLIN, 0};
    if (poll(&pfd, 1, 20) > 0) {
      char buffer[4096];
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return false;
      screen.append(buffer, static_cast<size_t>(got));
    }
  }
  return text.empty();
}

void Type(int master, const std::string& keys) {
  ASSERT_EQ(write(master, keys.data(), keys.size()),
            static_cast<ssize_t>(keys.size()));
}

TEST(EditorPtyTest, VimFiltersTheMessageThroughJqt) {
  std::string vim = FindVim();
  if (vim.empty()) GTEST_SKIP() << "neither vim nor vim.tiny is installed";
  ScopedTempDir dir;
  mkdir("lib", 0755);
  WriteFileBytes("lib/JQT.SRC", CrLfLines({"Only tag.", "*"}));
  ASSERT_EQ(RunProgram(JqtCompPath(), {"lib/"}, dir.path(), "", "").exitCode,
            0);
  WriteFileBytes("msg", "Hello,\n#JQT\nBye.\n");

  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string jqt = JqtPath();
    std::string path = jqt.substr(0, jqt.rfind('/')) + ":" +
                       (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    setenv("TERM", "xterm", 1);
    setenv("SHELL", "/bin/sh", 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    execl(vim.c_str(), vim.c_str(), "-u", "NONE", "-N", "-n", "-i", "NONE",
          "msg", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  ReadUntil(master, screen, "Bye.", std::chrono::seconds(10));
  Type(master, ":%!JQT Q P=lib -\r");
  ReadUntil(master, screen, "Only tag.", std::chrono::seconds(10));
  Type(master, ":wq\r");
  auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         Clock::now() < deadline) {
    ReadUntil(master, screen, "", std::chrono::milliseconds(50));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "vim did not end; its screen:\n" << screen;
  }
  close(master);
  EXPECT_EQ(ReadFileBytes("msg"), "Hello,\nJQT Only tag.\nBye.\n");
}

}  // namespace
}  // namespace jqt
