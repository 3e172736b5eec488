// The platform's terminal: the console the programs write to, the keys
// they read, and the break (Ctrl-C) the user may ask for at any time.
// The full contract of each call stands beside the real one
// (platform/posix_platform.h).
#ifndef JQT_PLATFORM_TERMINAL_H_
#define JQT_PLATFORM_TERMINAL_H_

#include <string_view>

namespace jqt {

/// Key codes ReadKey returns besides ordinary characters.
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
/// The first half of a two-part key (cursor and function keys).
constexpr int kKeyExtended = 0;

class Terminal {
 public:
  virtual ~Terminal() = default;

  /// Writes a piece of console text; "\n" ends a line.
  virtual void WriteConsole(std::string_view text) = 0;
  /// Writes a piece of a library's text (a tag line): as WriteConsole,
  /// but text that is not UTF-8 shows in the user's legacy character set.
  virtual void WriteTagText(std::string_view text) { WriteConsole(text); }
  /// Marks where the text begins that a resumed terminal shows again.
  virtual void MarkRedrawStart() {}
  /// Shows the break mark ("^C" and a line end).
  virtual void WriteBreakMark() = 0;
  /// Waits for one key without echo; the end of input gives kKeyEscape.
  virtual int ReadKey() = 0;
  /// Whether the user has asked to break the run off (Ctrl-C).
  virtual bool BreakRequested() = 0;
};

/// A terminal that shows nothing, has no keys and never breaks, so that a
/// platform for a test or a fuzz target overrides only what it models.
class SilentTerminal : public Terminal {
 public:
  void WriteConsole(std::string_view) override {}
  void WriteBreakMark() override {}
  int ReadKey() override { return kKeyEscape; }
  bool BreakRequested() override { return false; }
};

}  // namespace jqt

#endif  // JQT_PLATFORM_TERMINAL_H_
