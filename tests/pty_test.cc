// JQT on a pseudo-terminal, as a user at a terminal meets it: the prompt
// reads one key without echo, Enter, Esc, cursor keys and Ctrl-C do what
// they should, the terminal mode is handed back as it was found, and code
// page 437 text reaches a UTF-8 terminal as UTF-8.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/program_runner.h"
#include "tests/test_platform.h"

namespace jqt {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt =
    "<Enter> to Cycle, <ESC> to abort, any other key to accept. \n";
// How long any step of a run may take before the test gives up on it.
constexpr auto kPatience = 10s;

// JQT started under faketime, in the current directory, on a new
// pseudo-terminal. The test keeps the slave side open, so that the
// terminal mode can still be read after JQT has ended.
class PtyJqt {
 public:
  /// Starts JQT with @a arguments; with @a echo false the terminal was set
  /// to "stty -echo" before.
  explicit PtyJqt(std::vector<std::string> arguments = {}, bool echo = true);
  ~PtyJqt();
  PtyJqt(const PtyJqt&) = delete;
  PtyJqt& operator=(const PtyJqt&) = delete;

  /// Waits until @a text has been printed after everything earlier waits
  /// have passed over, and passes over it. False after kPatience without.
  bool WaitFor(std::string_view text);
  /// Waits for the next prompt, and then for JQT to have put the terminal
  /// into its key-reading mode, so that a key sent now is read as a key.
  bool WaitForKeyRead();
  /// Waits until the terminal is in JQT's key-reading mode.
  bool WaitForKeyMode();
  /// Waits until JQT has stopped (Ctrl-Z).
  bool WaitForStop();
  /// The process of JQT, the job in the terminal's foreground.
  pid_t JobPid() const;
  /// What was typed and never read; reading it takes it away.
  std::string UnreadInput();
  void Send(std::string_view bytes);
  bool Running();
  /// Waits for JQT to end and takes the rest of its output. The exit code;
  /// -1 when it was ended by a signal or did not end in time.
  int WaitForExit();

  /// Everything printed so far, the CRs taken out (the terminal puts one
  /// before each line end).
  const std::string& output() const { return output_; }
  /// What was printed after the text the last wait found.
  std::string OutputSinceWait() const { return output_.substr(waitedTo_); }
  const termios& modeBefore() const { return modeBefore_; }
  termios ModeNow() const;

 private:
  void StartChild();
  // Takes in what JQT has printed, waiting for it up to @a deadline.
  // False when nothing came.
  bool ReadUntil(Clock::time_point deadline);

  std::vector<std::string> arguments_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  termios modeBefore_{};
  std::string output_;
  size_t waitedTo_ = 0;
};

PtyJqt::PtyJqt(std::vector<std::string> arguments, bool echo)
    : arguments_(std::move(arguments)) {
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

// Runs JQT as a shell runs a job: in a process group of its own, in the
// foreground of the pseudo-terminal, so that Ctrl-C and Ctrl-Z typed there
// reach it (a process group without a parent in the session would not be
// stopped). Ends with JQT's exit code, or by JQT's signal.
[[noreturn]] void RunAsJob(const std::vector<std::string>& arguments) {
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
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
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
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
  RunAsJob(arguments_);
}

pid_t PtyJqt::JobPid() const { return tcgetpgrp(master_); }

bool PtyJqt::WaitForStop() {
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    std::string stat = ReadFileBytes("/proc/" + std::to_string(JobPid()) +
                                     "/stat");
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
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                             Clock::now());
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

bool PtyJqt::WaitForKeyRead() {
  return WaitFor(kPrompt) && WaitForKeyMode();
}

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

// The mode words JQT changes to read a key (ICANON, ECHO, ICRNL) and the
// byte counts it sets, as they were before the run.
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

// The tag shown last: the line after the last "Tag Loaded.", without the
// "JQT " JQT puts before a tag's first line.
std::string LastShownTag(const std::string& output) {
  constexpr std::string_view kLoaded = "Tag Loaded.\nJQT ";
  size_t start = output.rfind(kLoaded);
  if (start == std::string::npos) return "";
  start += kLoaded.size();
  return output.substr(start, output.find('\n', start) - start);
}

class PtyTest : public ::testing::Test {
 protected:
  // Compiles a library of one-line @a tags here and puts the message
  // beside it.
  void MakeLibrary(const std::vector<std::string>& tags) {
    std::vector<std::string> lines;
    for (const std::string& tag : tags) {
      lines.push_back(tag);
      lines.push_back("*");
    }
    WriteFileBytes("JQT.SRC", CrLfLines(lines));
    ProgramResult compiled = RunProgram(JqtCompPath(), {}, dir_.path(), "", "");
    ASSERT_EQ(compiled.exitCode, 0) << compiled.output;
    WriteFileBytes("JQT.IN", kMessage);
  }

  // The message with @a tag merged in place of its marker line.
  static std::string MergedMessage(const std::string& tag) {
    return CrLfLines({"Dear reader,", "JQT " + tag, "Regards."});
  }

  const std::string kMessage = CrLfLines({"Dear reader,", "#JQT", "Regards."});
  const std::vector<std::string> kTags = {
      "Ducks fly south.", "Never trust a cat.", "Tea is a meal."};
  ScopedTempDir dir_;
};

TEST_F(PtyTest, PromptWaitsForOneKeyWithoutEcho) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  // While it waits: one key at a time, no echo, Enter as CR, and Ctrl-C
  // still a break.
  termios reading = jqt.ModeNow();
  EXPECT_FALSE(reading.c_lflag & ICANON);
  EXPECT_FALSE(reading.c_lflag & ECHO);
  EXPECT_FALSE(reading.c_iflag & ICRNL);
  EXPECT_TRUE(reading.c_lflag & ISIG);

  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(jqt.Running());
  jqt.Send("x");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  // Only the line end after the prompt: the key itself is not shown.
  EXPECT_TRUE(jqt.OutputSinceWait().starts_with("\nTag Selected.\n"))
      << jqt.OutputSinceWait();
  EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage(LastShownTag(jqt.output())));
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, CursorKeyAcceptsTheTag) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("\x1b[A");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  std::string tag = LastShownTag(jqt.output());
  EXPECT_NE(std::find(kTags.begin(), kTags.end(), tag), kTags.end())
      << "shown: " << tag;
  std::string after = jqt.OutputSinceWait();
  EXPECT_TRUE(after.starts_with("\nTag Selected.\n")) << after;
  EXPECT_NE(after.find("Files closed and Erased.\n"), std::string::npos)
      << after;
  EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage(tag));
  EXPECT_FALSE(PathExists("JQT.!!!"));
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, LoneEscAbortsAndLeavesTheMessage) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("\x1b");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  EXPECT_EQ(jqt.output().find("Tag Selected."), std::string::npos)
      << jqt.output();
  EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
  ASSERT_TRUE(PathExists("JQT.!!!"));
  EXPECT_EQ(ReadFileBytes("JQT.!!!"), "");
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, EnterShowsAnotherTag) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("\r");
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("y");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  EXPECT_EQ(CountOf(jqt.output(), "Loading Tag.\n"), 2u) << jqt.output();
  EXPECT_EQ(CountOf(jqt.output(), kPrompt), 2u);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage(LastShownTag(jqt.output())));
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, CtrlCAtThePromptBreaksOffTheRun) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("\x03");
  EXPECT_EQ(jqt.WaitForExit(), 255);
  // Echo was off, so the terminal showed nothing; JQT shows the "^C".
  EXPECT_EQ(jqt.OutputSinceWait(), "^C\n");
  EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
  ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
}

TEST_F(PtyTest, CodePage437TagShowsAsUtf8) {
  // 0x82 is e acute and 0xFE a small square in code page 437.
  ASSERT_NO_FATAL_FAILURE(MakeLibrary({"Caf\x82 au lait \xFE"}));
  PtyJqt jqt;
  ASSERT_TRUE(jqt.WaitForKeyRead());
  jqt.Send("k");
  EXPECT_EQ(jqt.WaitForExit(), 0);
  EXPECT_EQ(LastShownTag(jqt.output()), "Caf\xC3\xA9 au lait \xE2\x96\xA0");
  EXPECT_EQ(jqt.output().find('\x82'), std::string::npos);
  EXPECT_EQ(ReadFileBytes("JQT.IN"), MergedMessage("Caf\x82 au lait \xFE"));
}

// One step of a keyboard row, taken when JQT waits for a key.
struct KeyStep {
  enum Kind { kKeys, kSignal, kStopAndResume } kind = kKeys;
  std::string keys;
  int signal = 0;
};

KeyStep Keys(std::string keys) { return {KeyStep::kKeys, std::move(keys), 0}; }
KeyStep Signal(int signal) { return {KeyStep::kSignal, "", signal}; }
KeyStep StopAndResume() { return {KeyStep::kStopAndResume, "", 0}; }

enum class Outcome { kTagged, kUnchanged, kBroken };

struct KeyRow {
  const char* name;
  std::vector<KeyStep> steps;
  Outcome outcome;
  bool echo = true;
  // Keys typed ahead of the run's end, which stay for the shell.
  std::string leftOver = "";
};

TEST_F(PtyTest, EachKeyEndsTheRunAsItShouldAndLeavesNothingUnread) {
  const KeyRow kRows[] = {
      {"x", {Keys("x")}, Outcome::kTagged},
      {"Enter, then x", {Keys("\r"), Keys("x")}, Outcome::kTagged},
      {"Esc", {Keys("\x1b")}, Outcome::kUnchanged},
      // Two aborts: the first ends the run, the second is not left over.
      {"Esc Esc", {Keys("\x1b\x1b")}, Outcome::kUnchanged},
      {"cursor up", {Keys("\x1b[A")}, Outcome::kTagged},
      {"cursor left, then Enter", {Keys("\x1b[D\r")}, Outcome::kTagged, true,
       "\r"},
      {"Ctrl and cursor up", {Keys("\x1b[1;5A")}, Outcome::kTagged},
      {"F1", {Keys("\x1bOP")}, Outcome::kTagged},
      {"F5", {Keys("\x1b[15~")}, Outcome::kTagged},
      {"F1 of the Linux console", {Keys("\x1b[[A")}, Outcome::kTagged},
      {"Alt-x", {Keys("\x1bx")}, Outcome::kTagged},
      {"a UTF-8 letter", {Keys("\xc3\xa9")}, Outcome::kTagged},
      {"Ctrl-C, echo on", {Keys("\x03")}, Outcome::kBroken},
      {"Ctrl-C, echo off", {Keys("\x03")}, Outcome::kBroken, false},
      {"SIGTERM", {Signal(SIGTERM)}, Outcome::kBroken},
      {"SIGHUP", {Signal(SIGHUP)}, Outcome::kBroken},
      {"Ctrl-Z, SIGCONT, x", {StopAndResume(), Keys("x")}, Outcome::kTagged},
      {"Ctrl-Z, SIGCONT, Esc", {StopAndResume(), Keys("\x1b")},
       Outcome::kUnchanged},
  };
  ASSERT_NO_FATAL_FAILURE(MakeLibrary(kTags));
  for (const KeyRow& row : kRows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes("JQT.IN", kMessage);
    PtyJqt jqt({}, row.echo);
    bool resumed = false;
    for (const KeyStep& step : row.steps) {
      if (!resumed) {
        ASSERT_TRUE(jqt.WaitForKeyRead());
      }
      resumed = false;
      switch (step.kind) {
        case KeyStep::kKeys:
          jqt.Send(step.keys);
          break;
        case KeyStep::kSignal:
          kill(jqt.JobPid(), step.signal);
          break;
        case KeyStep::kStopAndResume:
          jqt.Send("\x1a");
          ASSERT_TRUE(jqt.WaitForStop());
          // Stopped, JQT has handed the terminal back as it was.
          ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
          kill(jqt.JobPid(), SIGCONT);
          ASSERT_TRUE(jqt.WaitForKeyMode());
          resumed = true;
          break;
      }
    }
    int code = jqt.WaitForExit();
    switch (row.outcome) {
      case Outcome::kTagged:
        EXPECT_EQ(code, 0) << jqt.output();
        EXPECT_EQ(ReadFileBytes("JQT.IN"),
                  MergedMessage(LastShownTag(jqt.output())));
        break;
      case Outcome::kUnchanged:
        EXPECT_EQ(code, 0) << jqt.output();
        EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
        EXPECT_EQ(jqt.output().find("Tag Selected."), std::string::npos);
        break;
      case Outcome::kBroken:
        EXPECT_EQ(code, 255) << jqt.output();
        EXPECT_EQ(jqt.OutputSinceWait(), "^C\n");
        EXPECT_EQ(ReadFileBytes("JQT.IN"), kMessage);
        break;
    }
    ExpectModeRestored(jqt.modeBefore(), jqt.ModeNow());
    EXPECT_EQ(jqt.UnreadInput(), row.leftOver);
  }
}

}  // namespace
}  // namespace jqt
