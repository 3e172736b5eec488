// The platform's files and names, with the locks of their directories.
// Every call returns an IoResult (on failure nothing is handed out); only
// regular files are opened. The full contract of each call stands beside
// the real one (platform/posix_platform.h); the conformance suite
// (tests/platform_conformance_test.cc) holds every file system to it.
#ifndef JQT_PLATFORM_FILE_SYSTEM_H_
#define JQT_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_types.h"

namespace jqt {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opening, reading and writing.
  /// Whether a file that could be opened for reading stands under @a name.
  virtual IoResult ProbeFile(std::string_view name) = 0;
  /// Opens an existing file with read access only.
  virtual IoResult OpenForReading(std::string_view name, FileId* file) = 0;
  /// Opens an existing file for reading and writing, a link followed.
  virtual IoResult OpenForUpdate(std::string_view name, FileId* file) = 0;
  /// Creates or empties a file, never through a link.
  virtual IoResult CreateFile(std::string_view name, NameKind kind,
                              FileId* file) = 0;
  /// CreateFile without emptying: the bytes past those written stay.
  virtual IoResult RewriteFile(std::string_view name, NameKind kind,
                               FileId* file) = 0;
  /// Ends the file where the next write would go.
  virtual IoResult CutFile(FileId file) = 0;
  /// Creates a file under a name drawn from @a pattern beside @a beside.
  virtual IoResult CreateFreshFile(std::string_view beside,
                                   std::string_view pattern,
                                   std::string_view model, StoredName* made,
                                   FileId* file) = 0;
  /// CreateFreshFile with the owner and bits of the open file @a model.
  virtual IoResult CreateFreshFileLike(std::string_view beside,
                                       std::string_view pattern, FileId model,
                                       StoredName* made, FileId* file) = 0;
  /// Gives the file @a from a drawn name and opens it to be written anew.
  virtual IoResult TakeOverFile(std::string_view from, std::string_view pattern,
                                StoredName* made, FileId* file) = 0;
  /// Reads up to @a size bytes; @a got is 0 at the end of the file.
  virtual IoResult ReadFile(FileId file, char* buffer, size_t size,
                            size_t* got) = 0;
  /// Writes all @a size bytes or fails.
  virtual IoResult WriteFile(FileId file, const char* data, size_t size) = 0;
  /// Moves to byte @a offset.
  virtual IoResult SeekFile(FileId file, int64_t offset) = 0;
  /// The size of an open file.
  virtual IoResult GetFileSize(FileId file, int64_t* size) = 0;
  /// The stamp of an open file.
  virtual IoResult GetFileStamp(FileId file, FileStamp* stamp) = 0;
  /// The stamp of the file stored under @a name, a link followed.
  virtual IoResult GetNameStamp(std::string_view name, FileStamp* stamp) = 0;
  /// Maps up to @a size bytes from @a offset for reading; one at a time.
  virtual IoResult MapWindow(FileId file, int64_t offset, size_t size,
                             const char** data, size_t* mapped) = 0;
  /// Gives the window back; kDosReadError if the file shrank meanwhile.
  virtual IoResult UnmapWindow(const char* data, size_t mapped) = 0;
  /// A hint: these bytes of the window are read and may be let go.
  virtual void ReleaseWindowPart(const char* /*data*/, size_t /*size*/) {}
  /// Forces what was written to the disk.
  virtual IoResult SyncFile(FileId file) = 0;
  /// Closes an open file.
  virtual IoResult CloseFile(FileId file) = 0;

  // Names: replacing, linking, copying, erasing, looking.
  /// Whether a file made fresh may replace @a name, looking only.
  virtual IoResult CheckReplaceable(std::string_view name) = 0;
  /// Renames @a from over @a to in one step; not over a read-only file.
  virtual IoResult ReplaceFile(std::string_view from, std::string_view to) = 0;
  /// ReplaceFile over a read-only file too.
  virtual IoResult ReplaceEvenReadOnlyFile(std::string_view from,
                                           std::string_view to) = 0;
  /// ReplaceFile for a drawn file the run still holds open as @a held.
  virtual IoResult ReplaceWithHeldFile(FileId held, std::string_view from,
                                       std::string_view to,
                                       bool overReadOnly) = 0;
  /// Gives the file @a from the second name @a to.
  virtual IoResult LinkFile(std::string_view from, std::string_view to) = 0;
  /// Makes @a to a copy of @a from, open as @a copy.
  virtual IoResult CopyFile(std::string_view from, std::string_view to,
                            FileId* copy) = 0;
  /// Forces the entries of the directory holding @a name to the disk.
  virtual IoResult SyncDirectoryOf(std::string_view name) = 0;
  /// Erases a file; not a read-only one.
  virtual IoResult EraseFile(std::string_view name) = 0;
  /// EraseFile for a file the run made itself: a read-only one too.
  virtual IoResult EraseEvenReadOnlyFile(std::string_view name) = 0;
  /// Whether a name of @a kind is short enough to be made.
  virtual IoResult CheckNameFits(std::string_view name, NameKind kind) = 0;
  /// What would keep the merge from replacing @a stored, looking only.
  virtual ReplaceBar FindReplaceBar(const StoredName& stored,
                                    std::string_view secondName,
                                    IoResult* failure) = 0;
  /// Whether @a name is a symbolic link itself.
  virtual bool IsSymbolicLink(std::string_view name) = 0;
  /// Whether both names lead to one file, by any of its names.
  virtual bool IsSameFileByAnyName(std::string_view first,
                                   std::string_view second) = 0;
  /// Whether both names, links followed, are one directory entry.
  virtual bool IsSameDirectoryEntry(std::string_view first,
                                    std::string_view second) = 0;
  /// Locks the directory of each named file until the process ends.
  virtual IoResult LockDirectoriesOf(
      const std::vector<std::string>& names,
      const std::function<void()>& beforeWaiting) = 0;
  /// The first entry a DOS wildcard @a pattern matches.
  virtual IoResult FindFirst(std::string_view pattern, std::string* name) = 0;
  /// Every entry @a pattern matches, in the directory's order.
  virtual IoResult FindAll(std::string_view pattern,
                           std::vector<FoundEntry>* found) = 0;
  /// The name under which the file @a name is stored, a link followed.
  virtual IoResult ResolveName(std::string_view name,
                               StoredName* storedName) = 0;
  /// The entry's own name in a stored name.
  virtual std::string LeafOf(const StoredName& storedName) = 0;
  /// The stored name of @a leaf in the directory of @a beside.
  virtual StoredName StoredNameBeside(const StoredName& beside,
                                      std::string_view leaf) = 0;
  /// @a name as a full name, from the current directory.
  virtual std::string FullName(std::string_view name) = 0;
  /// The path of @a name as the file system has it, for messages.
  virtual std::string SystemName(std::string_view name, NameKind kind) = 0;
  /// The absolute path of @a directory (empty: the current one), links
  /// resolved.
  virtual IoResult GetRealDirectory(std::string_view directory,
                                    std::string* path) = 0;
  /// Makes the directory @a path and those missing above it, private.
  virtual IoResult MakePrivateDirectories(std::string_view path) = 0;
};

/// A file system that has nothing: every call fails with
/// kDosInvalidFunction (or finds nothing), so that a platform for a test
/// or a fuzz target overrides only the calls it models.
class FailingFileSystem : public FileSystem {
 public:
  IoResult ProbeFile(std::string_view) override { return kNot; }
  IoResult OpenForReading(std::string_view, FileId*) override { return kNot; }
  IoResult OpenForUpdate(std::string_view, FileId*) override { return kNot; }
  IoResult CreateFile(std::string_view, NameKind, FileId*) override {
    return kNot;
  }
  IoResult RewriteFile(std::string_view, NameKind, FileId*) override {
    return kNot;
  }
  IoResult CutFile(FileId) override { return kNot; }
  IoResult CreateFreshFile(std::string_view, std::string_view, std::string_view,
                           StoredName*, FileId*) override {
    return kNot;
  }
  IoResult CreateFreshFileLike(std::string_view, std::string_view, FileId,
                               StoredName*, FileId*) override {
    return kNot;
  }
  IoResult TakeOverFile(std::string_view, std::string_view, StoredName*,
                        FileId*) override {
    return kNot;
  }
  IoResult ReadFile(FileId, char*, size_t, size_t*) override { return kNot; }
  IoResult WriteFile(FileId, const char*, size_t) override { return kNot; }
  IoResult SeekFile(FileId, int64_t) override { return kNot; }
  IoResult GetFileSize(FileId, int64_t*) override { return kNot; }
  IoResult GetFileStamp(FileId, FileStamp*) override { return kNot; }
  IoResult GetNameStamp(std::string_view, FileStamp*) override { return kNot; }
  IoResult MapWindow(FileId, int64_t, size_t, const char**, size_t*) override {
    return kNot;
  }
  IoResult UnmapWindow(const char*, size_t) override { return kNot; }
  IoResult SyncFile(FileId) override { return kNot; }
  IoResult CloseFile(FileId) override { return kNot; }
  IoResult CheckReplaceable(std::string_view) override { return kNot; }
  IoResult ReplaceFile(std::string_view, std::string_view) override {
    return kNot;
  }
  IoResult ReplaceEvenReadOnlyFile(std::string_view,
                                   std::string_view) override {
    return kNot;
  }
  IoResult ReplaceWithHeldFile(FileId, std::string_view, std::string_view,
                               bool) override {
    return kNot;
  }
  IoResult LinkFile(std::string_view, std::string_view) override {
    return kNot;
  }
  IoResult CopyFile(std::string_view, std::string_view, FileId*) override {
    return kNot;
  }
  IoResult SyncDirectoryOf(std::string_view) override { return kNot; }
  IoResult EraseFile(std::string_view) override { return kNot; }
  IoResult EraseEvenReadOnlyFile(std::string_view) override { return kNot; }
  IoResult CheckNameFits(std::string_view, NameKind) override { return kNot; }
  ReplaceBar FindReplaceBar(const StoredName&, std::string_view,
                            IoResult*) override {
    return ReplaceBar::kNone;
  }
  bool IsSymbolicLink(std::string_view) override { return false; }
  bool IsSameFileByAnyName(std::string_view, std::string_view) override {
    return false;
  }
  bool IsSameDirectoryEntry(std::string_view, std::string_view) override {
    return false;
  }
  IoResult LockDirectoriesOf(const std::vector<std::string>&,
                             const std::function<void()>&) override {
    return kNot;
  }
  IoResult FindFirst(std::string_view, std::string*) override { return kNot; }
  IoResult FindAll(std::string_view, std::vector<FoundEntry>*) override {
    return kNot;
  }
  IoResult ResolveName(std::string_view, StoredName*) override { return kNot; }
  std::string LeafOf(const StoredName&) override { return {}; }
  StoredName StoredNameBeside(const StoredName&, std::string_view) override {
    return {};
  }
  std::string FullName(std::string_view name) override {
    return std::string(name);
  }
  std::string SystemName(std::string_view name, NameKind) override {
    return std::string(name);
  }
  IoResult GetRealDirectory(std::string_view, std::string*) override {
    return kNot;
  }
  IoResult MakePrivateDirectories(std::string_view) override { return kNot; }

 private:
  // What a call that is not modelled gives.
  static constexpr DosCode kNot = kDosInvalidFunction;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_FILE_SYSTEM_H_
