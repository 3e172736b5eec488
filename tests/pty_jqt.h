// JQT on a pseudo-terminal of its own, run as a shell runs a job, for the
// tests of what a user at a terminal meets.
#ifndef JQT_TESTS_PTY_JQT_H_
#define JQT_TESTS_PTY_JQT_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace jqt {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt =
    "<Enter> to Cycle, <ESC> to abort, any other key to accept. \n";
// How long any step of a run may take before the test gives up on it.
constexpr auto kPatience = std::chrono::seconds(10);

// JQT started with the clock fixed, in the current directory, on a new
// pseudo-terminal. The test keeps the slave side open, so that the
// terminal mode can still be read after JQT has ended.
class PtyJqt {
 public:
  /// Starts JQT with @a arguments; with @a echo false the terminal was set
  /// to "stty -echo" before.
  /// With @a filter, JQT runs as a filter from the file "in" to "out".
  explicit PtyJqt(std::vector<std::string> arguments = {}, bool echo = true,
                  bool filter = false);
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
  bool filter_ = false;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  termios modeBefore_{};
  std::string output_;
  size_t waitedTo_ = 0;
};

/// Expects the mode words JQT changes to read a key (ICANON, ECHO, ICRNL)
/// and the byte counts it sets to be as they were before the run.
void ExpectModeRestored(const termios& before, const termios& after);

size_t CountOf(const std::string& text, std::string_view part);

/// The tag shown last: the line after the last "Tag Loaded." (in a filter
/// run, which shows no progress lines, the last line beginning "JQT "),
/// without the "JQT " JQT puts before a tag's first line.
std::string LastShownTag(const std::string& output);

}  // namespace jqt

#endif  // JQT_TESTS_PTY_JQT_H_
