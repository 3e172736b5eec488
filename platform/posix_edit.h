// jqt-edit's platform on Linux and other POSIX systems: one class that
// plays both of its parts (platform/edit_files.h, edit_process.h). The
// whole contract of each call stands here, beside its declaration; the
// interfaces keep one line of it.
#ifndef JQT_PLATFORM_POSIX_EDIT_H_
#define JQT_PLATFORM_POSIX_EDIT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/edit_files.h"
#include "platform/edit_process.h"

namespace jqt {

/// The path of the program @a name: with @a besideFirst the one beside
/// this program, else the first on PATH; without it the other way round.
/// Empty when there is none.
std::string FindProgramPath(const std::string& name, bool besideFirst);

class PosixEditPlatform : public EditFiles, public EditProcess {
 public:
  // Every call that can fail returns an IoResult: its code and, on
  // failure, the path it failed on and the system's reason. On failure
  // nothing is handed out.

  /// The path @a path leads to with every symbolic link in it resolved.
  IoResult ResolvePath(const std::string& path, std::string* resolved) override;
  /// Opens the directory @a path (not through a symbolic link). Where the
  /// user may use it but not read it, the directory is still handed out:
  /// its files can be reached, but it cannot be listed or synced.
  IoResult OpenDirectory(const std::string& path,
                         DirectoryId* directory) override;
  /// Opens the regular file @a leaf of @a directory for reading, never
  /// through a symbolic link.
  IoResult OpenFileIn(DirectoryId directory, const std::string& leaf,
                      FileId* file) override;
  /// Makes the file @a leaf in @a directory, exclusively (it must not
  /// exist, a link counts), for reading and writing, for its maker alone.
  IoResult CreateFileIn(DirectoryId directory, const std::string& leaf,
                        FileId* file) override;
  /// The facts of the entry @a leaf of @a directory itself (a link is not
  /// followed).
  IoResult LookIn(DirectoryId directory, const std::string& leaf,
                  FileFacts* facts) override;
  /// The facts of an open file or directory.
  IoResult GetFileFacts(FileId file, FileFacts* facts) override;
  /// Opens the regular file @a path (symbolic links followed) for reading.
  IoResult OpenFile(const std::string& path, FileId* file) override;
  /// The names in @a directory, without "." and "..".
  IoResult ListDirectory(DirectoryId directory,
                         std::vector<std::string>* names) override;
  /// Swaps the names @a first and @a second of @a directory in one step,
  /// each file keeping the other's name. kDosInvalidFunction where the
  /// file system or the kernel cannot (then nothing changed).
  IoResult ExchangeIn(DirectoryId directory, const std::string& first,
                      const std::string& second) override;
  /// Renames @a from over @a to, both in @a directory, in one step.
  IoResult RenameIn(DirectoryId directory, const std::string& from,
                    const std::string& to) override;
  /// Removes the entry @a leaf of @a directory (not a directory).
  IoResult RemoveIn(DirectoryId directory, const std::string& leaf) override;
  /// Forces the entries of @a directory to the disk; one that cannot be
  /// synced (not readable, a file system without it) is no failure.
  IoResult SyncDirectory(DirectoryId directory) override;
  IoResult CloseDirectory(DirectoryId directory) override;
  /// Reads up to @a size bytes at @a offset; @a got is 0 at the end.
  IoResult ReadFileAt(FileId file, int64_t offset, char* buffer, size_t size,
                      size_t* got) override;
  /// Gives the open @a file the owner and group of @a model where the
  /// system lets the user (only root may give a file away; anyone may keep
  /// the group where it is one of theirs), and @a model's permission bits.
  /// Only the permission bits can fail the call.
  IoResult GiveOwnerAndMode(FileId file, const FileFacts& model) override;
  IoResult SyncFile(FileId file) override;
  IoResult CloseFile(FileId file) override;

  /// The path of the program @a name: the first one on PATH, else the one
  /// beside this program; empty when there is none.
  std::string FindProgram(const std::string& name) override;
  /// Runs @a command (its first word the program's path) with @a input as
  /// its standard input and @a output as its standard output (kNoFile:
  /// this program's own), and waits for it: @a exitCode is its exit code,
  /// or 128 and the number of the signal that ended it. The signals this
  /// program catches or ignores take their usual effect in it. Unless
  /// @a errors is null, what the program writes to its standard error is
  /// passed on to this program's as it comes, and kept in @a errors (its
  /// first 64 KiB): the program sees a terminal there when this program
  /// has one.
  IoResult RunProgram(const std::vector<std::string>& command, FileId input,
                      FileId output, std::string* errors,
                      int* exitCode) override;
  /// This process's number.
  int64_t ProcessId() override;
  /// Whether a process with the number @a pid exists (anyone's).
  bool IsProcessAlive(int64_t pid) override;
  /// The user the program acts as.
  uint32_t UserId() override;
  /// @a count characters of kFreshNameCharacters, drawn at random.
  IoResult DrawCharacters(size_t count, std::string* drawn) override;
  /// From now on a hangup (SIGHUP) or a termination request (SIGTERM) is
  /// noted rather than ending the program, and Ctrl-C (SIGINT) is passed
  /// over: programs run meanwhile get them as usual.
  void CatchSignals() override;
  /// The exit code a signal noted since CatchSignals stands for (128 and
  /// its number), or 0 when none came.
  int CaughtSignalCode() override;
  /// Writes @a text to standard error, or with @a toOutput to standard
  /// output.
  void WriteText(std::string_view text, bool toOutput) override;
  /// Writes @a text on the controlling terminal and waits there until
  /// Enter is pressed (or the terminal ends, or a signal comes). False,
  /// with nothing written, when the process has no terminal.
  bool WaitForEnter(std::string_view text) override;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_POSIX_EDIT_H_
