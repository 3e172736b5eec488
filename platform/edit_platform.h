// What jqt-edit takes from the system: a directory held open and the files
// in it reached through it, programs run with a file as their input or
// output, and the signals that may come while they run.
//
// Unlike the DOS-speaking Platform, names here are POSIX paths used as they
// are: jqt-edit is handed the path a mail client made, and never gives it
// to JQT as a name. Files are made, checked, renamed and removed relative
// to the open directory, never by a path that someone could meanwhile lead
// elsewhere.
#ifndef JQT_PLATFORM_EDIT_PLATFORM_H_
#define JQT_PLATFORM_EDIT_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_types.h"

namespace jqt {

/// An open directory, as handed out by the platform.
using DirectoryId = int;
constexpr DirectoryId kNoDirectory = -1;

/// What jqt-edit looks at in a file or a directory.
struct FileFacts {
  FileStamp stamp;
  uint32_t owner = 0;
  uint32_t group = 0;
  /// The permission bits (those of 0777).
  uint32_t permissions = 0;
  /// The sticky bit (a directory in which only a file's owner, the
  /// directory's owner or root may rename or remove the file).
  bool sticky = false;
  bool regular = false;
  bool symbolicLink = false;
  /// How many names the file has.
  uint64_t links = 0;
};

class EditPlatform {
 public:
  virtual ~EditPlatform() = default;

  // Every call that can fail returns an IoResult: its code and, on
  // failure, the path it failed on and the system's reason. On failure
  // nothing is handed out.

  /// The path @a path leads to with every symbolic link in it resolved.
  virtual IoResult ResolvePath(const std::string& path,
                               std::string* resolved) = 0;
  /// Opens the directory @a path (not through a symbolic link). Where the
  /// user may use it but not read it, the directory is still handed out:
  /// its files can be reached, but it cannot be listed or synced.
  virtual IoResult OpenDirectory(const std::string& path,
                                 DirectoryId* directory) = 0;
  /// Opens the regular file @a leaf of @a directory for reading, never
  /// through a symbolic link.
  virtual IoResult OpenFileIn(DirectoryId directory, const std::string& leaf,
                              FileId* file) = 0;
  /// Makes the file @a leaf in @a directory, exclusively (it must not
  /// exist, a link counts), for reading and writing, for its maker alone.
  virtual IoResult CreateFileIn(DirectoryId directory, const std::string& leaf,
                                FileId* file) = 0;
  /// The facts of the entry @a leaf of @a directory itself (a link is not
  /// followed).
  virtual IoResult LookIn(DirectoryId directory, const std::string& leaf,
                          FileFacts* facts) = 0;
  /// The facts of an open file or directory.
  virtual IoResult GetFileFacts(FileId file, FileFacts* facts) = 0;
  /// Opens the regular file @a path (symbolic links followed) for reading.
  virtual IoResult OpenFile(const std::string& path, FileId* file) = 0;
  /// The names in @a directory, without "." and "..".
  virtual IoResult ListDirectory(DirectoryId directory,
                                 std::vector<std::string>* names) = 0;
  /// Renames @a from over @a to, both in @a directory, in one step.
  virtual IoResult RenameIn(DirectoryId directory, const std::string& from,
                            const std::string& to) = 0;
  /// Swaps the names @a first and @a second of @a directory in one step,
  /// each file keeping the other's name. kDosInvalidFunction where the
  /// file system or the kernel cannot (then nothing changed).
  virtual IoResult ExchangeIn(DirectoryId directory, const std::string& first,
                              const std::string& second) = 0;
  /// Removes the entry @a leaf of @a directory (not a directory).
  virtual IoResult RemoveIn(DirectoryId directory, const std::string& leaf) = 0;
  /// Forces the entries of @a directory to the disk; one that cannot be
  /// synced (not readable, a file system without it) is no failure.
  virtual IoResult SyncDirectory(DirectoryId directory) = 0;
  virtual IoResult CloseDirectory(DirectoryId directory) = 0;

  /// Reads up to @a size bytes at @a offset; @a got is 0 at the end.
  virtual IoResult ReadFileAt(FileId file, int64_t offset, char* buffer,
                              size_t size, size_t* got) = 0;
  /// Gives the open @a file the owner and group of @a model where the
  /// system lets the user (only root may give a file away; anyone may keep
  /// the group where it is one of theirs), and @a model's permission bits.
  /// Only the permission bits can fail the call.
  virtual IoResult GiveOwnerAndMode(FileId file, const FileFacts& model) = 0;
  virtual IoResult SyncFile(FileId file) = 0;
  virtual IoResult CloseFile(FileId file) = 0;

  /// The path of the program @a name: the first one on PATH, else the one
  /// beside this program; empty when there is none.
  virtual std::string FindProgram(const std::string& name) = 0;
  /// Runs @a command (its first word the program's path) with @a input as
  /// its standard input and @a output as its standard output (kNoFile:
  /// this program's own), and waits for it: @a exitCode is its exit code,
  /// or 128 and the number of the signal that ended it. The signals this
  /// program catches or ignores take their usual effect in it. Unless
  /// @a errors is null, what the program writes to its standard error is
  /// passed on to this program's as it comes, and kept in @a errors (its
  /// first 64 KiB): the program sees a terminal there when this program
  /// has one.
  virtual IoResult RunProgram(const std::vector<std::string>& command,
                              FileId input, FileId output, std::string* errors,
                              int* exitCode) = 0;
  /// This process's number.
  virtual int64_t ProcessId() = 0;
  /// Whether a process with the number @a pid exists (anyone's).
  virtual bool IsProcessAlive(int64_t pid) = 0;
  /// The user the program acts as.
  virtual uint32_t UserId() = 0;
  /// @a count characters of kFreshNameCharacters, drawn at random.
  virtual IoResult DrawCharacters(size_t count, std::string* drawn) = 0;

  /// From now on a hangup (SIGHUP) or a termination request (SIGTERM) is
  /// noted rather than ending the program, and Ctrl-C (SIGINT) is passed
  /// over: programs run meanwhile get them as usual.
  virtual void CatchSignals() = 0;
  /// The exit code a signal noted since CatchSignals stands for (128 and
  /// its number), or 0 when none came.
  virtual int CaughtSignalCode() = 0;

  /// Writes @a text to standard error, or with @a toOutput to standard
  /// output.
  virtual void WriteText(std::string_view text, bool toOutput) = 0;
  /// Writes @a text on the controlling terminal and waits there until
  /// Enter is pressed (or the terminal ends, or a signal comes). False,
  /// with nothing written, when the process has no terminal.
  virtual bool WaitForEnter(std::string_view text) = 0;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_EDIT_PLATFORM_H_
