// What every run of either program shares: the platform, console output
// that honours a break, and the way a failed file operation ends the run.
#ifndef JQT_COMMON_RUNTIME_H_
#define JQT_COMMON_RUNTIME_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace jqt {

/// A place in the program, shown in a failure report as "SSSS:OOOO" so that
/// the report names the operation that failed. Every call site has its own.
struct Site {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

/// The operations on an open file. A file's site is that of its opening;
/// each operation on it reports at that site plus the operation's number.
enum class FileOp : uint16_t {
  kOpen = 0,
  kRead = 1,
  kWrite = 2,
  kSeek = 3,
  kSize = 4,
  kClose = 5,
  kSync = 6,
  kErase = 7,
  kRename = 8,
  kSyncDirectory = 9,
};

/// The highest FileOp: sites stand further apart than this.
constexpr uint16_t kLastFileOp = static_cast<uint16_t>(FileOp::kSyncDirectory);

constexpr Site SiteOf(Site base, FileOp op) {
  return Site{base.segment,
              static_cast<uint16_t>(base.offset + static_cast<uint16_t>(op))};
}

/// An undo action, and the number that tells it apart for its scope.
struct Rescue {
  uint64_t id = 0;
  std::function<void()> undo;
};

/// The run's links to the platform's parts, and what must be undone before a
/// failure or a break ends the run.
struct Runtime {
  FileSystem* fileSystem = nullptr;
  Terminal* terminal = nullptr;
  Process* process = nullptr;
  /// Said after the reason of a failure with code 2 (file not found).
  std::string notFoundHint;
  /// A path the program uses in another form than the user typed it (the
  /// compiler upper-cases its library path), and the path as typed: a
  /// failure that names the first where no file or directory has it names
  /// the second.
  struct TypedPath {
    std::string used;
    std::string typed;
  } typedPath;
  /// Undo actions, the latest last. A failure or a break runs them all,
  /// latest first, before it reports.
  std::vector<Rescue> rescues;
  uint64_t lastRescueId = 0;
  /// Set once the run's work is done and recorded: a break then no longer
  /// ends the run, which finishes and ends with 0.
  bool breaksHeld = false;
  /// Console text other than a tag being shown and its prompt is left out
  /// (a filter run, whose console is an editor's or a mail client's
  /// screen); failures and the break mark are still shown.
  bool progressHidden = false;
  /// A tag and its prompt are being shown.
  bool showingTag = false;
};

/// Gives the run the three parts of one platform that plays them all, as
/// the tests' and the fuzz targets' platforms do.
template <typename WholePlatform>
void UseWholePlatform(Runtime& runtime, WholePlatform& platform) {
  runtime.fileSystem = &platform;
  runtime.terminal = &platform;
  runtime.process = &platform;
}

/// An undo action for as long as the scope lives: a failure or a break in
/// that time runs it. Leaving the scope, by any path, drops it.
class RescueScope {
 public:
  RescueScope(Runtime& runtime, std::function<void()> undo);
  ~RescueScope();
  RescueScope(const RescueScope&) = delete;
  RescueScope& operator=(const RescueScope&) = delete;

  /// Puts @a undo in place of the action, keeping its place in the order.
  void Change(std::function<void()> undo);
  /// Drops the action now: what it would undo is to stay.
  void Release();

 private:
  Runtime& runtime_;
  uint64_t id_;
};

/// The run's work is done and recorded: nothing is to be undone any more,
/// and a break is no longer acted on, since the exit code must say so.
void CommitRun(Runtime& runtime);

/// Takes the locks of the directories holding @a names (FileSystem::
/// LockDirectoriesOf). A run that has to wait says so in one line; a break
/// while waiting ends the run as a break, and a directory that cannot be
/// locked ends it as a runtime error.
void LockDirectoriesOf(Runtime& runtime, const std::vector<std::string>& names);

/// Writes console text with no line end. A break that is pending ends the
/// run here, as the console's break check does.
void Print(Runtime& runtime, std::string_view text);

/// Writes console text and ends the line.
void PrintLine(Runtime& runtime, std::string_view text = {});

/// Writes a line of a library's text (Terminal::WriteTagText) and ends the
/// line.
void PrintTagLine(Runtime& runtime, std::string_view text);

/// Waits for a key; a break while waiting ends the run at once.
int ReadKey(Runtime& runtime);

/// Ends the program with @a code.
[[noreturn]] void EndProgram(Runtime& runtime, int code);

/// Ends the run after a failed file operation: runs the rescues, writes
/// "Runtime error NNN at SSSS:OOOO." and exits with the failure's code,
/// telling on standard error what the platform told of it.
[[noreturn]] void FailIo(Runtime& runtime, const IoResult& failure, Site site);

/// FailIo with @a reason as what is told on standard error, in place of
/// the platform's story of the failure, and then @a hint, when given, on
/// a line of its own. @a failure is not a break.
[[noreturn]] void FailIoTelling(Runtime& runtime, const IoResult& failure,
                                Site site, std::string_view reason,
                                std::string_view hint = {});

/// FailIo unless @a result is a success. kDosBreak ends the run as a
/// break.
inline void CheckIo(Runtime& runtime, const IoResult& result, Site site) {
  if (!result.ok()) FailIo(runtime, result, site);
}

/// The failure report for @a code at @a site, without its line end.
std::string FormatRuntimeError(int code, Site site);

}  // namespace jqt

#endif  // JQT_COMMON_RUNTIME_H_
