// The platform's names: replacing, linking, copying and erasing files,
// checks and searches on names, stored names, real and private
// directories, and the locks of directories. The calls that look only
// say so in a bool or a ReplaceBar; the others return an IoResult. The
// full contract of each call stands beside the real one
// (platform/posix_platform.h); the conformance suite
// (tests/platform_conformance_test.cc) holds every file system to it.
#ifndef JQT_PLATFORM_NAMES_H_
#define JQT_PLATFORM_NAMES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_types.h"

namespace jqt {

class Names {
 public:
  virtual ~Names() = default;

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
  /// Every entry a DOS wildcard @a pattern matches, in the directory's order.
  virtual IoResult FindAll(std::string_view pattern,
                           std::vector<FoundEntry>* found) = 0;
  /// The name under which the file @a name is stored, a link followed.
  virtual IoResult ResolveName(std::string_view name, StoredName* stored) = 0;
  /// The entry's own name in a stored name.
  virtual std::string LeafOf(const StoredName& storedName) = 0;
  /// The stored name of @a leaf in the directory of @a beside.
  virtual StoredName StoredNameBeside(const StoredName& beside,
                                      std::string_view leaf) = 0;
  /// @a name as a full name, from the current directory.
  virtual std::string FullName(std::string_view name) = 0;
  /// The path of @a name as the file system has it, for messages.
  virtual std::string SystemName(std::string_view name, NameKind kind) = 0;
  /// The real absolute path of @a directory (empty: the current one).
  virtual IoResult GetRealDirectory(std::string_view directory,
                                    std::string* path) = 0;
  /// Makes the directory @a path and those missing above it, private.
  virtual IoResult MakePrivateDirectories(std::string_view path) = 0;
  /// Locks the directory of each named file until the process ends.
  virtual IoResult LockDirectoriesOf(
      const std::vector<std::string>& names,
      const std::function<void()>& beforeWaiting) = 0;
};

/// Names that lead nowhere: every call fails with kDosInvalidFunction (or
/// finds nothing), so that a platform for a test or a fuzz target
/// overrides only the calls it models.
class FailingNames : public virtual Names {
 public:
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
  IoResult LockDirectoriesOf(const std::vector<std::string>&,
                             const std::function<void()>&) override {
    return kNot;
  }

 private:
  // What a call that is not modelled gives.
  static constexpr DosCode kNot = kDosInvalidFunction;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_NAMES_H_
