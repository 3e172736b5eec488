// The terminal on Linux and other POSIX systems: the console on standard
// output (standard error in a filter run), keys from standard input (the
// controlling terminal in a filter run), and Ctrl-C, SIGTERM and SIGHUP
// as the break.
#ifndef JQT_PLATFORM_POSIX_TERMINAL_H_
#define JQT_PLATFORM_POSIX_TERMINAL_H_

#include <string>
#include <string_view>

#include "platform/console_text.h"
#include "platform/terminal.h"

struct termios;

namespace jqt {

/// Whether a break (Ctrl-C, SIGTERM, SIGHUP) has come, for the loops of the
/// platform that wait for input or output.
bool BreakFlagSet();

class PosixTerminal : public Terminal {
 public:
  /// Makes Ctrl-C, SIGTERM and SIGHUP set the break flag instead of ending
  /// the process, and looks at what kind of console the output goes to.
  /// Called once by main; the tests' platforms do without.
  void StartConsole();
  /// Moves the console to standard error (to the terminal, or nowhere,
  /// when standard error is standard output) and the keys to the
  /// controlling terminal, /dev/tty (with none, the end of input).
  void StartFilterTerminal();
  /// Sends what the console holds, before anything else is written.
  void FlushConsole();

  /// Writes a piece of console text; "\n" ends a line.
  void WriteConsole(std::string_view text) override;
  /// Writes a piece of a library's text (a tag line) to the console as it
  /// goes into the message. Only its look on a UTF-8 terminal may differ
  /// from WriteConsole's: text that is not UTF-8 shows in the legacy
  /// character set the user names (JQT_CHARSET) rather than in the
  /// program's own.
  void WriteTagText(std::string_view text) override;
  /// Marks where the console text begins that a terminal shows again when
  /// the run is stopped (Ctrl-Z) and resumed (fg) while it waits for the
  /// next key: from here to that key, such as a tag and its prompt, which
  /// the shell's own lines may have pushed away meanwhile.
  void MarkRedrawStart() override;
  /// Shows the break mark ("^C" and a line end) unless the terminal has
  /// shown the caret itself.
  void WriteBreakMark() override;
  /// Waits for one key without echo. A break while waiting returns at once
  /// (BreakRequested then says so); the end of input gives kKeyEscape.
  int ReadKey() override;
  /// Whether the user has asked to break the run off (Ctrl-C).
  bool BreakRequested() override;

 protected:
  /// Tells, as a diagnostic, a setting of the terminal's it cannot use.
  virtual void WarnAboutSetting(std::string_view text) = 0;

  // Where console text goes; -1: nowhere.
  int consoleFd_ = 1;

 private:
  // Adds @a text to the console's buffer, on a UTF-8 terminal as UTF-8
  // (text that is not shows in @a charset), and sends it at a line end.
  void BufferConsoleText(std::string_view text, LegacyCharset charset);
  int ReadTerminalKey();
  // The bytes of one key, read in the key mode @a raw; the terminal goes
  // back to @a saved while a Ctrl-Z stops the process. Empty on a break or
  // at the end of input.
  std::string ReadTerminalKeyBytes(const struct termios& saved,
                                   const struct termios& raw);
  int ReadPipedKey();

  bool utf8Terminal_ = false;
  bool outputIsTerminal_ = false;
  // The character set JQT_CHARSET names for tag text, and its value when
  // it names none, until the warning about that is given.
  LegacyCharset tagCharset_ = LegacyCharset::kCp437;
  std::string unknownCharset_;
  std::string consoleBuffer_;
  // What a resumed terminal shows again (MarkRedrawStart), as written.
  std::string redrawText_;
  bool redrawMarked_ = false;
  // Where keys are read from; -1: nowhere, the end of input.
  int keyFd_ = 0;
  // A byte read after a key that begins the next one, or -1.
  int pendingKeyByte_ = -1;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_POSIX_TERMINAL_H_
