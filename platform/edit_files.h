// jqt-edit's files: a directory held open and the files in it reached
// through it. Names here are POSIX paths used as they are: jqt-edit is
// handed the path a mail client made, and never gives it to JQT as a name.
// Files are made, checked, renamed and removed relative to the open
// directory, never by a path that someone could meanwhile lead elsewhere.
// Every call returns an IoResult (on failure, its path and the system's
// reason; nothing is handed out). The full contract of each call stands
// beside the real one (platform/posix_edit.h).
#ifndef JQT_PLATFORM_EDIT_FILES_H_
#define JQT_PLATFORM_EDIT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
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
  uint32_t permissions = 0;  // the bits of 0777
  bool sticky = false;       // only owners and root rename or remove in it
  bool regular = false;
  bool symbolicLink = false;
  uint64_t links = 0;  // how many names the file has
};

class EditFiles {
 public:
  virtual ~EditFiles() = default;

  // The directory and the names in it.
  /// The path @a path leads to, every symbolic link in it resolved.
  virtual IoResult ResolvePath(const std::string& path,
                               std::string* resolved) = 0;
  /// Opens a directory (not through a link), listable or not.
  virtual IoResult OpenDirectory(const std::string& path,
                                 DirectoryId* directory) = 0;
  /// The facts of the entry @a leaf itself (a link is not followed).
  virtual IoResult LookIn(DirectoryId directory, const std::string& leaf,
                          FileFacts* facts) = 0;
  /// The names in @a directory, without "." and "..".
  virtual IoResult ListDirectory(DirectoryId directory,
                                 std::vector<std::string>* names) = 0;
  /// Renames @a from over @a to in one step.
  virtual IoResult RenameIn(DirectoryId directory, const std::string& from,
                            const std::string& to) = 0;
  /// Swaps two names in one step; kDosInvalidFunction where it cannot.
  virtual IoResult ExchangeIn(DirectoryId directory, const std::string& first,
                              const std::string& second) = 0;
  /// Removes the entry @a leaf (not a directory).
  virtual IoResult RemoveIn(DirectoryId directory, const std::string& leaf) = 0;
  /// Forces the directory's entries to the disk, where it can.
  virtual IoResult SyncDirectory(DirectoryId directory) = 0;
  virtual IoResult CloseDirectory(DirectoryId directory) = 0;

  // The files.
  /// Opens the regular file @a leaf for reading, never through a link.
  virtual IoResult OpenFileIn(DirectoryId directory, const std::string& leaf,
                              FileId* file) = 0;
  /// Makes the new file @a leaf exclusively, for its maker alone.
  virtual IoResult CreateFileIn(DirectoryId directory, const std::string& leaf,
                                FileId* file) = 0;
  /// Opens the regular file @a path (links followed) for reading.
  virtual IoResult OpenFile(const std::string& path, FileId* file) = 0;
  /// The facts of an open file or directory.
  virtual IoResult GetFileFacts(FileId file, FileFacts* facts) = 0;
  /// Reads up to @a size bytes at @a offset; @a got is 0 at the end.
  virtual IoResult ReadFileAt(FileId file, int64_t offset, char* buffer,
                              size_t size, size_t* got) = 0;
  /// Gives @a file what it may of @a model's owner and group, and its bits.
  virtual IoResult GiveOwnerAndMode(FileId file, const FileFacts& model) = 0;
  virtual IoResult SyncFile(FileId file) = 0;
  virtual IoResult CloseFile(FileId file) = 0;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_EDIT_FILES_H_
