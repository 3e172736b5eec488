// The rules the programs keep about files beyond what the system keeps:
// when a file counts as read-only, and what counts as a file or directory
// a killed run left behind, which a later run may remove. They are decided
// here from facts the platforms gather (an entry's type, owner, names and
// permission bits, whether a process lives, whether a lock is held), so
// that the real platforms, jqt-edit's and the in-memory one keep one set
// of rules and only do what the system does.
//
// Header only, on the standard library and platform/platform_types.h alone: the
// platform layer and jqt-edit, which include nothing else of common/,
// include this.
#ifndef JQT_COMMON_FILE_RULES_H_
#define JQT_COMMON_FILE_RULES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform_types.h"

namespace jqt {

/// What a look at a directory entry found, a symbolic link not followed.
struct EntryFacts {
  enum class Type { kOther, kFile, kDirectory, kSymbolicLink };
  Type type = Type::kOther;
  /// Owned by the user the run acts as.
  bool ownedByUser = false;
  /// How many names the file has.
  uint64_t links = 0;
  /// The permission bits, numbered as POSIX numbers them (0644).
  uint32_t permissions = 0;
};

/// The owner's write permission: DOS's read-only attribute where clear.
constexpr uint32_t kOwnerWriteBit = 0200;
/// Every permission of the group and of others.
constexpr uint32_t kGroupAndOthersBits = 0077;

/// Whether a file with the permission bits @a permissions counts as
/// read-only: its owner may not write it. That holds for every user who
/// runs the programs, root included, whom the system would let write it
/// anyway: the programs keep DOS's attribute, so the platform refuses to
/// write, replace or erase such a file itself rather than leave it to the
/// system.
inline bool IsReadOnly(uint32_t permissions) {
  return (permissions & kOwnerWriteBit) == 0;
}

/// A plain file of the user's own that has no other name: the only kind of
/// file a sweep of leftovers removes. A link, a directory, a device,
/// another user's file and a file that is also something else under a
/// second name (a message, a backup made with links) all stay.
inline bool IsOwnPlainFile(const EntryFacts& facts) {
  return facts.type == EntryFacts::Type::kFile && facts.ownedByUser &&
         facts.links == 1;
}

/// Whether the entry @a leaf, of @a facts, is a file a killed run left
/// under a name drawn from @a pattern (FileSystem::CreateFreshFile): the
/// name with its marks as they are drawn (upper case), and a plain file of
/// the user's own with no other name. Whose run made it is not asked: the
/// one who sweeps holds the directory's lock, so no run that is still
/// going can own such a file, and an earlier file of the sweeping run's
/// own under the pattern is done with too.
inline bool IsLeftoverFreshFile(std::string_view pattern, std::string_view leaf,
                                const EntryFacts& facts) {
  return IsFreshName(pattern, leaf, false) && IsOwnPlainFile(facts);
}

/// The number @a digits spell, when each of them is a decimal digit; the
/// callers bound their length, so the value cannot overflow.
inline bool ReadDecimalDigits(std::string_view digits, int64_t* value) {
  int64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  *value = number;
  return true;
}

// Filter mode's work directories: "jqt-", the run's process number
// (decimal, no leading zero), "-" and this many letters or digits.
constexpr std::string_view kWorkDirectoryPrefix = "jqt-";
constexpr size_t kWorkDirectoryMarks = 6;

/// The name of the user @a uid's own parent of work directories in
/// $TMPDIR: "jqt-" and the number alone. It has no "-XXXXXX" part, so it
/// never has a work directory's form and no sweep takes it for a leftover.
inline std::string UserDirectoryName(uint32_t uid) {
  return std::string(kWorkDirectoryPrefix) + std::to_string(uid);
}

/// Whether @a leaf has the exact form of a work directory's name; the
/// process number goes to @a pid. A user's parent of work directories
/// (UserDirectoryName) never has it.
inline bool ReadWorkDirectoryName(std::string_view leaf, long* pid) {
  if (!leaf.starts_with(kWorkDirectoryPrefix)) return false;
  leaf.remove_prefix(kWorkDirectoryPrefix.size());
  size_t dash = leaf.find('-');
  std::string_view number = leaf.substr(0, dash);
  if (dash == std::string_view::npos || number.empty() || number.size() > 9 ||
      number[0] == '0' || leaf.size() != dash + 1 + kWorkDirectoryMarks) {
    return false;
  }
  int64_t value = 0;
  if (!ReadDecimalDigits(number, &value)) return false;
  for (char c : leaf.substr(dash + 1)) {
    bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                         (c >= 'a' && c <= 'z');
    if (!letterOrDigit) return false;
  }
  *pid = static_cast<long>(value);
  return true;
}

/// A directory of the user's own that no one else may enter, list or
/// change: what a filter run makes for its work, and all it ever empties.
inline bool IsPrivateDirectory(const EntryFacts& facts) {
  return facts.type == EntryFacts::Type::kDirectory && facts.ownedByUser &&
         (facts.permissions & kGroupAndOthersBits) == 0;
}

/// Whether a directory under a work directory's name, of @a facts, is one
/// a killed filter run left: a private directory of the user's own (never
/// a link), its run's process gone (@a processAlive is false for its
/// number; this process's own number counts as alive) and its claim file
/// locked by no one (@a claimHeld).
inline bool IsLeftoverWorkDirectory(const EntryFacts& facts, bool processAlive,
                                    bool claimHeld) {
  return !processAlive && !claimHeld && IsPrivateDirectory(facts);
}

// jqt-edit's copies: "jqt-edit.", the run's process number, "." and this
// many characters drawn from kFreshNameCharacters.
constexpr std::string_view kCopyNamePrefix = "jqt-edit.";
constexpr size_t kCopyNameMarks = 6;

/// Whether @a leaf has the form of a copy's name; @a pid is then the
/// number of the run that made it.
inline bool IsCopyName(std::string_view leaf, int64_t* pid) {
  if (!leaf.starts_with(kCopyNamePrefix)) return false;
  leaf.remove_prefix(kCopyNamePrefix.size());
  size_t dot = leaf.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 10 ||
      leaf.size() - dot - 1 != kCopyNameMarks) {
    return false;
  }
  int64_t value = 0;
  if (!ReadDecimalDigits(leaf.substr(0, dot), &value)) return false;
  for (char c : leaf.substr(dot + 1)) {
    if (kFreshNameCharacters.find(c) == std::string_view::npos) return false;
  }
  *pid = value;
  return true;
}

/// Whether a file under a copy's name, of @a facts, is one a killed
/// jqt-edit run left: a plain file of the user's own with no other name,
/// made by a process that is gone (@a processAlive false). A copy under
/// this process's own number (@a ownProcess) is a leftover too: the number
/// was an earlier process's, since a run sweeps before it makes its copy.
inline bool IsLeftoverCopy(const EntryFacts& facts, bool ownProcess,
                           bool processAlive) {
  return (ownProcess || !processAlive) && IsOwnPlainFile(facts);
}

}  // namespace jqt

#endif  // JQT_COMMON_FILE_RULES_H_
