// A platform that keeps its files in memory, for the fuzz targets: fast,
// with no trace on disk, and strict. Every file operation can be made to
// fail, reads can be cut to any size, and a call the programs should never
// make (an unknown file, a write through a file opened for reading) stops
// the process at once, so that the fuzzer reports it.
//
// Names follow DOS: either separator, an optional drive, letter case
// ignored. Directories are only those the target makes.
#ifndef JQT_FUZZ_MEMORY_PLATFORM_H_
#define JQT_FUZZ_MEMORY_PLATFORM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace jqt {

/// Thrown by MemoryPlatform::Exit, to unwind to the target.
struct MemoryExit {
  int code;
};

struct MemoryFile {
  std::string bytes;
  bool readOnly = false;
  int64_t changes = 0;  // the file's change time, in writes
};

class MemoryPlatform : public FailingFileSystem,
                       public SilentTerminal,
                       public FailingProcess {
 public:
  // What the target sets up.
  std::vector<std::string> arguments;
  std::string keys;
  TimeOfDay time{10, 20, 30, 57};
  /// The most bytes one ReadFile hands out; 0 counts as 1.
  size_t readLimit = SIZE_MAX;
  /// The file operation with this number (from 0) fails with failCode.
  int64_t failAt = -1;
  DosCode failCode = kDosWriteError;
  /// A break is asked for from console write number breakAtWrite on.
  int64_t breakAtWrite = -1;

  // What the target reads back.
  std::string console;
  int64_t fileOps = 0;
  /// The operation that was made to fail, as "FindAll"; empty: none.
  std::string failedOp;
  int64_t consoleWrites = 0;
  std::string diagnostics;

  /// Puts a file (or replaces one) under @a name; its directory must exist.
  void PutFile(std::string_view name, std::string bytes, bool readOnly = false);
  void MakeDirectory(std::string_view name);
  /// The file's bytes, or nullptr when there is none.
  const MemoryFile* FindFile(std::string_view name) const;
  /// Every file's name as stored, with its directory, sorted.
  std::vector<std::string> ListFiles() const;

  IoResult ProbeFile(std::string_view name) override;
  IoResult OpenForReading(std::string_view name, FileId* file) override;
  IoResult OpenForUpdate(std::string_view name, FileId* file) override;
  IoResult CreateFile(std::string_view name, NameKind kind,
                      FileId* file) override;
  IoResult RewriteFile(std::string_view name, NameKind kind,
                       FileId* file) override;
  IoResult CutFile(FileId file) override;
  IoResult CreateFreshFile(std::string_view beside, std::string_view pattern,
                           std::string_view model, StoredName* made,
                           FileId* file) override;
  IoResult CreateFreshFileLike(std::string_view beside,
                               std::string_view pattern, FileId model,
                               StoredName* made, FileId* file) override;
  IoResult TakeOverFile(std::string_view from, std::string_view pattern,
                        StoredName* made, FileId* file) override;
  IoResult ReadFile(FileId file, char* buffer, size_t size,
                    size_t* got) override;
  IoResult ReadFileAt(FileId file, int64_t offset, char* buffer, size_t size,
                      size_t* got) override;
  IoResult WriteFile(FileId file, const char* data, size_t size) override;
  IoResult SeekFile(FileId file, int64_t offset) override;
  IoResult GetFileSize(FileId file, int64_t* size) override;
  /// The stamp counts a file's writes as its change time, in seconds.
  IoResult GetFileStamp(FileId file, FileStamp* stamp) override;
  IoResult GetNameStamp(std::string_view name, FileStamp* stamp) override;
  /// Windows are the file's bytes in memory, at most readLimit of them.
  IoResult MapWindow(FileId file, int64_t offset, size_t size,
                     const char** data, size_t* mapped) override;
  IoResult UnmapWindow(const char* data, size_t mapped) override;
  IoResult SyncFile(FileId file) override;
  IoResult CloseFile(FileId file) override;
  IoResult CheckReplaceable(std::string_view name) override;
  IoResult ReplaceFile(std::string_view from, std::string_view to) override;
  IoResult ReplaceEvenReadOnlyFile(std::string_view from,
                                   std::string_view to) override;
  IoResult ReplaceWithHeldFile(FileId held, std::string_view from,
                               std::string_view to, bool overReadOnly) override;
  IoResult LinkFile(std::string_view from, std::string_view to) override;
  IoResult CopyFile(std::string_view from, std::string_view to,
                    FileId* copy) override;
  IoResult SyncDirectoryOf(std::string_view name) override;
  IoResult EraseFile(std::string_view name) override;
  IoResult EraseEvenReadOnlyFile(std::string_view name) override;
  IoResult CheckNameFits(std::string_view name, NameKind kind) override;
  bool IsSymbolicLink(std::string_view name) override;
  bool IsSameFileByAnyName(std::string_view first,
                           std::string_view second) override;
  bool IsSameDirectoryEntry(std::string_view first,
                            std::string_view second) override;
  IoResult LockDirectoriesOf(
      const std::vector<std::string>& names,
      const std::function<void()>& beforeWaiting) override;
  IoResult FindAll(std::string_view pattern,
                   std::vector<FoundEntry>* found) override;
  IoResult ResolveName(std::string_view name, StoredName* storedName) override;
  std::string LeafOf(const StoredName& storedName) override;
  StoredName StoredNameBeside(const StoredName& beside,
                              std::string_view leaf) override;

  // Filter runs are not part of the targets: the failing process's calls
  // stand for them.
  /// Diagnostics go to @a diagnostics.
  void WriteDiagnostic(std::string_view text) override;
  /// The name as the memory file system spells it.
  std::string SystemName(std::string_view name, NameKind kind) override;

  void WriteConsole(std::string_view text) override;
  void WriteBreakMark() override;
  int ReadKey() override;
  bool BreakRequested() override;
  TimeOfDay GetTimeOfDay() override;
  std::vector<std::string> GetArguments() override;
  [[noreturn]] void Exit(int code) override;

 private:
  // One directory entry: its name as stored and the file it leads to.
  struct Entry {
    std::string name;
    std::shared_ptr<MemoryFile> file;
  };
  struct OpenFile {
    std::shared_ptr<MemoryFile> file;
    size_t pos = 0;
    bool writable = false;
  };

  bool Fails(const char* operation);
  // CreateFile, and RewriteFile when not @a emptied, once the failure
  // asked for has had its turn.
  DosCode OpenToWrite(std::string_view name, NameKind kind, bool emptied,
                      FileId* file);
  // The path a name gives, "." parts dropped, letter case as given.
  std::string PathOf(std::string_view name,
                     NameKind kind = NameKind::kTyped) const;
  // The key of a name: its path, upper-cased.
  std::string KeyOf(std::string_view name,
                    NameKind kind = NameKind::kTyped) const;
  // 0 when the directory of @a key exists, else kDosPathNotFound.
  DosCode CheckDirectoryOf(const std::string& key) const;
  // Where a file could be opened: kDosOk with @a entry set, or the code.
  DosCode FindEntry(std::string_view name, Entry** entry);
  // For a file given a second name or copied: @a source the file @a from
  // names, @a toKey the key of @a to, which no entry may have yet.
  DosCode FindSourceAndFreeKey(std::string_view from, std::string_view to,
                               Entry** source, std::string* toKey);
  OpenFile& Handle(FileId file);
  FileId Open(std::shared_ptr<MemoryFile> file, bool writable);
  DosCode MoveEntry(std::string_view from, std::string_view to, bool overTo,
                    bool overReadOnly);
  // How many entries lead to @a file.
  size_t LinkCount(const std::shared_ptr<MemoryFile>& file) const;
  // Removes what a killed run left beside @a beside under a name drawn
  // from @a pattern, as the real platform does.
  void SweepLeftovers(std::string_view beside, std::string_view pattern);
  // Whether a part of the directory of @a key is a file.
  bool PassesThroughFile(const std::string& key) const;
  // The entries FindAll gives for @a pattern.
  DosCode ListMatches(std::string_view pattern, std::vector<FoundEntry>* found);

  std::map<std::string, Entry> entries_;
  uint32_t freshNames_ = 0;
  // The stored name of a file not yet there, drawn from @a pattern in the
  // directory of @a beside.
  std::string DrawFreshName(std::string_view beside, std::string_view pattern);
  std::map<std::string, std::string> directories_;  // key -> stored name
  std::map<FileId, OpenFile> open_;
  // The window mapped, one at a time as on the real platform: a copy of
  // the bytes of its file from @a offset, kept as the file changes, so
  // that no change of the file can leave it pointing at freed memory.
  struct Window {
    std::shared_ptr<MemoryFile> file;
    size_t offset = 0;
    std::string bytes;
  };
  Window window_;
  // Shows a change of @a file in the window onto it: bytes cut off read
  // as zeros there, as the real platform gives them.
  void ShowInWindow(const MemoryFile& file);
  FileId nextFile_ = 5;
  size_t nextKey_ = 0;
};

}  // namespace jqt

#endif  // JQT_FUZZ_MEMORY_PLATFORM_H_
