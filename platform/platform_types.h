// The types the platform's parts speak in: DOS failure codes and the
// results that carry them, open files, how a name came about, file stamps,
// the time of day, directory entries and stored names.
//
// The programs were designed for MS-DOS, so the platform speaks DOS: file
// names are DOS names (either separator, an optional drive letter, letter
// case ignored) and every failure is a DOS failure code. The core talks to
// nothing else, which keeps it free of POSIX headers and lets the tests put
// a fake in its place (tests/test_platform.h).
#ifndef JQT_PLATFORM_PLATFORM_TYPES_H_
#define JQT_PLATFORM_PLATFORM_TYPES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace jqt {

/// DOS failure codes the platform reports. 0 means success.
enum DosCode : int {
  kDosOk = 0,
  /// The file system cannot do what was asked (give a file a second name).
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosNotSameDevice = 17,
  kDosNoMoreFiles = 18,
  kDosReadError = 100,
  kDosWriteError = 101,
  kDosHardwareFailure = 162,
  /// Not a DOS code: the call was cut short by a break (Ctrl-C). The run
  /// ends as a break does.
  kDosBreak = 255,
};

/// What a platform call came to: its code and, when the system told why it
/// failed, the path it failed on and the system's reason, so that the
/// failure can be told as it happened, whatever calls come after it. A
/// bare code converts to one; nothing converts back but the code itself.
struct [[nodiscard]] IoResult {
  DosCode code = kDosOk;
  std::string path;
  std::string reason;

  IoResult() = default;
  IoResult(DosCode failure) : code(failure) {}  // NOLINT: a bare code
  IoResult(DosCode failure, std::string_view where, std::string_view why)
      : code(failure), path(where), reason(why) {}
  bool ok() const { return code == kDosOk; }
  bool operator==(DosCode other) const { return code == other; }
};

/// The file in a directory that holds the directory's lock (see
/// FileSystem::LockDirectoriesOf), in either program's runs, whatever the
/// mode. It stays once made: no program writes, replaces or removes it.
constexpr std::string_view kLockFileName = "JQT.LCK";

/// The names of the files the programs make for their own use are drawn
/// from a pattern (see FileSystem::CreateFreshFile): each mark in it stands
/// for one of these characters, drawn at random.
constexpr char kFreshNameMark = '?';
constexpr std::string_view kFreshNameCharacters =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

/// Whether @a leaf (a name without its directory) is one CreateFreshFile
/// could draw from @a pattern; with @a anyCase, letters in either case.
inline bool IsFreshName(std::string_view pattern, std::string_view leaf,
                        bool anyCase) {
  if (leaf.size() != pattern.size()) return false;
  for (size_t i = 0; i < leaf.size(); ++i) {
    char c = leaf[i];
    if (anyCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool fits = pattern[i] == kFreshNameMark
                    ? kFreshNameCharacters.find(c) != std::string_view::npos
                    : c == pattern[i];
    if (!fits) return false;
  }
  return true;
}

/// Whether @a leaf (a name without its directory) is the lock file's name,
/// in any letter case: a name that a lookup without regard to case could
/// take for the lock file.
inline bool IsLockFileName(std::string_view leaf) {
  return IsFreshName(kLockFileName, leaf, true);
}

/// An open file, as handed out by the platform.
using FileId = int;
constexpr FileId kNoFile = -1;

/// How a name for a new file came about. The names the programs compose
/// themselves are cut to DOS's 8.3 form when the file is created; names the
/// user typed are used as they are. A work file is the composed name of the
/// scratch file the program makes for its own use under that fixed name:
/// whatever stands under it is removed (a link is never followed) and the
/// file is made anew, exclusively, so that no other file is ever written
/// through it.
enum class NameKind { kTyped, kComposed, kWorkFile };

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

/// Whether two stamps are of one file, in whatever state: the same inode
/// on the same device.
inline bool IsSameFileStamp(const FileStamp& first, const FileStamp& second) {
  return first.device == second.device && first.inode == second.inode;
}

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

/// A directory entry a search found (FileSystem::FindAll).
struct FoundEntry {
  /// The entry's name alone, as stored.
  std::string name;
  /// A plain file under that very name, not a link, a directory or
  /// anything else.
  bool regularFile = false;
  /// When what the entry leads to was last modified (a link followed):
  /// told where more than one entry matched, or the one is no plain file;
  /// a lone plain file, which leaves nothing to choose, may have 0.
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
};

/// The name under which a file is stored, as the platform found it. The
/// file calls take it, as any name, but as naming exactly that entry, with
/// no second look-up of letter case, also once the entry is gone: a file
/// written under it can never land on another entry whose name differs
/// only in case. A type of its own, so that it is never taken for a name
/// typed or composed, nor joined with other text.
class StoredName {
 public:
  StoredName() = default;
  /// For the platforms: the text by which they know a stored name again
  /// (one that no name typed or composed can hold).
  static StoredName FromPlatformText(std::string text) {
    StoredName stored;
    stored.text_ = std::move(text);
    return stored;
  }
  /// The name as the file calls take it.
  operator std::string_view() const { return text_; }

 private:
  std::string text_;
};

/// What would keep a file from being replaced by a new one made beside it,
/// with a second name given to the old one elsewhere (see
/// FileSystem::FindReplaceBar).
enum class ReplaceBar {
  kNone,
  /// The second name would be on another file system (kDosNotSameDevice).
  kOtherFileSystem,
  /// The file's directory takes no new files from this user.
  kNoNewFiles,
  /// A sticky directory, and the file is another user's: it may not be
  /// replaced.
  kOthersFileInStickyDirectory,
};

}  // namespace jqt

#endif  // JQT_PLATFORM_PLATFORM_TYPES_H_
