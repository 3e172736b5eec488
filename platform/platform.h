// The services the programs take from the operating system: files, the
// console, the keyboard, the clock and the process exit.
//
// The programs were designed for MS-DOS, so the interface speaks DOS:
// file names are DOS names (either separator, an optional drive letter,
// letter case ignored) and every failure is a DOS failure code. The core
// talks to nothing else, which keeps it free of POSIX headers and lets the
// tests put a fake in its place (tests/test_platform.h).
#ifndef JQT_PLATFORM_PLATFORM_H_
#define JQT_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jqt {

/// DOS failure codes the platform reports. 0 means success.
enum DosCode : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosNotSameDevice = 17,
  kDosNoMoreFiles = 18,
  kDosReadError = 100,
  kDosWriteError = 101,
  kDosHardwareFailure = 162,
};

/// An open file, as handed out by the platform.
using FileId = int;
constexpr FileId kNoFile = -1;

/// How a name for a new file came about. The names the programs compose
/// themselves are cut to DOS's 8.3 form when the file is created; names the
/// user typed are used as they are.
enum class NameKind { kTyped, kComposed };

/// What tells one state of a file from another: its size, its
/// modification and change times to the nanosecond, and the inode and
/// device that hold it. The change time is set by the system on every
/// change and cannot be put back (touch and cp -p set only the other
/// times), so an unchanged stamp means an unchanged file.
struct FileStamp {
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  bool operator==(const FileStamp&) const = default;
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

/// Key codes ReadKey returns besides ordinary characters.
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
/// The first half of a two-part key (cursor and function keys).
constexpr int kKeyExtended = 0;

class Platform {
 public:
  virtual ~Platform() = default;

  // Files. Every call returns a DosCode; on failure nothing is handed out.

  /// Opens an existing file with read access only.
  virtual int OpenForReading(std::string_view name, FileId* file) = 0;
  /// Opens an existing file for reading and writing; a read-only file fails
  /// with kDosAccessDenied.
  virtual int OpenForUpdate(std::string_view name, FileId* file) = 0;
  /// Creates a file for reading and writing, emptying one that exists (which
  /// keeps its stored name). Fails with kDosAccessDenied over a read-only file.
  virtual int CreateFile(std::string_view name, NameKind kind,
                         FileId* file) = 0;
  /// Creates a file as CreateFile does for a typed name, with the owner,
  /// group and permission bits of @a model where they can be given (its
  /// owner may always write it), so that a file written anew in place of
  /// @a model keeps who may read and write it.
  virtual int CreateFileLike(std::string_view name, std::string_view model,
                             FileId* file) = 0;
  /// Creates a file that must not exist yet, for reading and writing. The
  /// creation is exclusive: it fails where any entry stands under the
  /// name, a symbolic link included, so it never writes through a link.
  virtual int CreateNewFile(std::string_view name, NameKind kind,
                            FileId* file) = 0;
  /// Reads up to @a size bytes; @a got is 0 at the end of the file.
  virtual int ReadFile(FileId file, char* buffer, size_t size,
                       size_t* got) = 0;
  /// Writes all @a size bytes or fails.
  virtual int WriteFile(FileId file, const char* data, size_t size) = 0;
  virtual int SeekFile(FileId file, int64_t offset) = 0;
  virtual int GetFileSize(FileId file, int64_t* size) = 0;
  /// The stamp of an open file.
  virtual int GetFileStamp(FileId file, FileStamp* stamp) = 0;
  /// Forces what was written to the disk.
  virtual int SyncFile(FileId file) = 0;
  virtual int CloseFile(FileId file) = 0;

  /// Renames a file (read-only ones too); fails when @a to exists already.
  virtual int RenameFile(std::string_view from, std::string_view to) = 0;
  /// Renames @a from over @a to in one step, so that @a to is always either
  /// the old file or the new one. Fails with kDosAccessDenied when @a to is
  /// read-only.
  virtual int ReplaceFile(std::string_view from, std::string_view to) = 0;
  /// Erases a file; a read-only one fails with kDosAccessDenied.
  virtual int EraseFile(std::string_view name) = 0;
  /// Finds the first directory entry of any kind matching a DOS wildcard
  /// pattern such as "C:\TAGS\JQTDUPES.*"; @a name is the entry's name alone,
  /// as stored. kDosNoMoreFiles when nothing matches.
  virtual int FindFirst(std::string_view pattern, std::string* name) = 0;
  /// The name under which the file @a name is stored. The other calls take
  /// it as naming exactly that entry, with no second look-up of letter
  /// case, also once the entry is gone: a file written under it can never
  /// land on another entry whose name differs only in case. (It begins
  /// with a NUL byte, which no name typed or composed can hold.)
  virtual int ResolveName(std::string_view name, std::string* storedName) = 0;

  // Console, keyboard, clock, process.

  /// Writes a piece of console text; "\n" ends a line.
  virtual void WriteConsole(std::string_view text) = 0;
  /// Shows the break mark ("^C" and a line end) unless the terminal has
  /// shown the caret itself.
  virtual void WriteBreakMark() = 0;
  /// Waits for one key without echo. A break while waiting returns at once
  /// (BreakRequested then says so); the end of input gives kKeyEscape.
  virtual int ReadKey() = 0;
  /// Whether the user has asked to break the run off (Ctrl-C).
  virtual bool BreakRequested() = 0;
  virtual TimeOfDay GetTimeOfDay() = 0;
  /// The program's arguments, without the program name.
  virtual std::vector<std::string> GetArguments() = 0;
  /// Flushes the console, restores the terminal and ends the process.
  [[noreturn]] virtual void Exit(int code) = 0;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_PLATFORM_H_
