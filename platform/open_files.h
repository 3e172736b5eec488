// The platform's open files: opening and creating them, reading, writing,
// mapping, syncing and closing them. Only regular files are opened; on a
// failure nothing is handed out. The full contract of each call stands
// beside the real one (platform/posix_platform.h); the conformance suite
// (tests/platform_conformance_test.cc) holds every file system to it.
#ifndef JQT_PLATFORM_OPEN_FILES_H_
#define JQT_PLATFORM_OPEN_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform_types.h"

namespace jqt {

class OpenFiles {
 public:
  virtual ~OpenFiles() = default;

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
  /// ReadFile from byte @a offset, in one step: the place of ReadFile stays.
  virtual IoResult ReadFileAt(FileId file, int64_t offset, char* buffer,
                              size_t size, size_t* got) = 0;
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
};

/// Open files that have nothing: every call fails with
/// kDosInvalidFunction, so that a platform for a test or a fuzz target
/// overrides only the calls it models.
class FailingOpenFiles : public virtual OpenFiles {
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
  IoResult ReadFileAt(FileId, int64_t, char*, size_t, size_t*) override {
    return kNot;
  }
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

 private:
  // What a call that is not modelled gives.
  static constexpr DosCode kNot = kDosInvalidFunction;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_OPEN_FILES_H_
