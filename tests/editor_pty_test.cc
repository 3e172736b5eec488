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
  ASSERT_TRUE(MakeCompiledLibrary({"Only tag."}));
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

// jqt-edit as a mail client runs it, on the terminal: the editor adds the
// marker, JQT shows its prompt there, and the keys answer it. Where no tag
// went in, jqt-edit says why in one line and waits for Enter (so that the
// client's redraw cannot wipe the line), unless told not to wait.
TEST(JqtEditPtyTest, SaysWhyNoTagWentInAndWaitsForEnter) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* setting;  // NAME=value, or ""
    std::string keys;     // typed at JQT's prompt ("": no prompt comes)
    bool tagged;
    std::string says;  // "": no word of a missing tag
    bool waits;
    int code;
  };
  const std::string kAborted =
      "jqt-edit: msg: no tag went in: aborted, left "
      "as it was";
  const Case kCases[] = {
      {"Esc",
       {"-P", "lib"},
       "",
       "\x1b",
       false,
       kAborted + "; press Enter",
       true,
       0},
      {"Esc with -n",
       {"-n", "-P", "lib"},
       "",
       "\x1b",
       false,
       kAborted,
       false,
       0},
      {"Esc with JQT_EDIT_NOWAIT=1",
       {"-P", "lib"},
       "JQT_EDIT_NOWAIT=1",
       "\x1b",
       false,
       kAborted,
       false,
       0},
      {"accepted", {"-P", "lib"}, "", "a", true, "", false, 0},
      {"Ctrl-C",
       {"-P", "lib"},
       "",
       "\x03",
       false,
       "jqt-edit: msg: no tag went in: JQT ended with 255 (broken off); press "
       "Enter",
       true,
       255},
      {"no library",
       {"-P", "nowhere"},
       "",
       "",
       false,
       "jqt-edit: msg: no tag went in: JQT ended with 4 (",
       true,
       4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(MakeCompiledLibrary({"Only tag."}));
    WriteFileBytes("editor", "#!/bin/sh\nprintf '#JQT\\nBye.\\n' >> \"$1\"\n");
    chmod("editor", 0755);
    WriteFileBytes("msg", "Hello,\n");
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string jqt = JqtPath();
      std::string path = jqt.substr(0, jqt.rfind('/')) + ":" +
                         (std::getenv("PATH") ? std::getenv("PATH") : "");
      setenv("PATH", path.c_str(), 1);
      setenv("EDITOR", (dir.path() + "/editor").c_str(), 1);
      setenv("VISUAL", "", 1);
      setenv("TMPDIR", dir.path().c_str(), 1);
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      unsetenv("JQT_EDIT_NOWAIT");
      if (c.setting[0] != '\0') putenv(const_cast<char*>(c.setting));
      std::vector<std::string> words = {JqtEditPath()};
      words.insert(words.end(), c.options.begin(), c.options.end());
      words.push_back("msg");
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    std::string screen;
    if (!c.keys.empty()) {
      EXPECT_TRUE(ReadUntil(master, screen, "any other key to accept.",
                            std::chrono::seconds(10)))
          << screen;
      Type(master, c.keys);
    }
    if (!c.says.empty()) {
      EXPECT_TRUE(ReadUntil(master, screen, c.says, std::chrono::seconds(10)))
          << screen;
    }
    int status = 0;
    if (c.waits) {
      // Still there, however long the client's user looks at the line.
      ReadUntil(master, screen, "", std::chrono::milliseconds(300));
      EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << screen;
      Type(master, "\r");
    }
    auto deadline = Clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           Clock::now() < deadline) {
      ReadUntil(master, screen, "", std::chrono::milliseconds(50));
    }
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "jqt-edit did not end; its screen:\n" << screen;
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << status;
    EXPECT_EQ(ReadFileBytes("msg"), c.tagged ? "Hello,\nJQT Only tag.\nBye.\n"
                                             : "Hello,\n#JQT\nBye.\n");
    if (c.says.empty()) {
      EXPECT_EQ(screen.find("no tag went in"), std::string::npos) << screen;
    }
    if (!c.waits) {
      EXPECT_EQ(screen.find("press Enter"), std::string::npos) << screen;
    }
  }
}

}  // namespace
}  // namespace jqt
