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
  PtyJqt();
  ~PtyJqt();
  PtyJqt(const PtyJqt&) = delete;
  PtyJqt& operator=(const PtyJqt&) = delete;

  /// Waits until @a text has been printed after everything earlier waits
  /// have passed over, and passes over it. False after kPatience without.
  bool WaitFor(std::string_view text);
  /// Waits for the next prompt, and then for JQT to have put the terminal
  /// into its key-reading mode, so that a key sent now is read as a key.
  bool WaitForKeyRead();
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

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  termios modeBefore_{};
  std::string output_;
  size_t waitedTo_ = 0;
};

PtyJqt::PtyJqt() {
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
  // controlling terminal, so that Ctrl-C typed there reaches it.
  setsid();
  ioctl(slave_, TIOCSCTTY, 0);
  dup2(slave_, STDIN_FILENO);
  dup2(slave_, STDOUT_FILENO);
  dup2(slave_, STDERR_FILENO);
  close(master_);
  close(slave_);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);
  setenv("TERM", "xterm", 1);
  // faketime preloads its library; a sanitizer build must not object.
  setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  // faketime runs JQT as its child, in the same process group, and would
  // be ended by a Ctrl-C typed for JQT, taking JQT's exit code with it. So
  // faketime ignores the break; JQT, which inherits the setting, puts its
  // own handler in place when it starts.
  signal(SIGINT, SIG_IGN);
  std::string jqt = JqtPath();
  std::string faketime = FaketimePath();
  std::vector<char*> argv = {faketime.data(),
                             const_cast<char*>("-f"),
                             const_cast<char*>(kFixedTime), jqt.data(),
                             nullptr};
  execvp(argv[0], argv.data());
  _exit(127);
}

PtyJqt::~PtyJqt() {
  if (Running()) {
    // The child leads a process group of its own: faketime and JQT.
    kill(-pid_, SIGKILL);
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
  if (!WaitFor(kPrompt)) return false;
  auto deadline = Clock::now() + kPatience;
  while (ModeNow().c_lflag & ICANON) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the terminal stayed canonical at the prompt";
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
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

}  // namespace
}  // namespace jqt
