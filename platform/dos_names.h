// DOS file names on a POSIX file system.
//
// A DOS name uses "\" or "/" between its parts, may begin with a drive
// letter and ignores letter case. These helpers turn one into a POSIX path
// and find the entries it means on disk.
#ifndef JQT_PLATFORM_DOS_NAMES_H_
#define JQT_PLATFORM_DOS_NAMES_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jqt {

/// Turns a DOS name into POSIX path text, without looking at the disk: the
/// name is used whole (a name too long for the system fails where it is
/// opened), a leading drive ("C:") is dropped and both separators become
/// "/". "C:\TAGS\JQT.SRC" gives "/TAGS/JQT.SRC",
/// "C:JQT.SRC" gives "JQT.SRC".
std::string DosNameToPath(std::string_view dosName);

/// Cuts the last part of @a path to DOS's 8.3 form: at most 8 characters
/// before its first point and 3 after it ("JQTDUPES.1997" -> "JQTDUPES.199").
std::string CutToShortName(std::string_view path);

/// Whether two names are equal with ASCII letters compared without case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

/// Whether @a name matches a DOS wildcard pattern such as "JQTDUPES.*",
/// without regard to case. "*" and "?" work within the part before the
/// first point and within the part after it; "*" after the point also
/// matches a name that has no point at all.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

/// Finds on disk the entries that @a path names: each part is looked up in
/// its directory, an entry with exactly that name first, else the first
/// entry equal to it without regard to case. Parts with no such entry stay
/// as they are, so the result also serves for creating a file.
///
/// What each part's lookup found is kept: an entry that is there until
/// ForgetNameLookups, a missing one (and the directory scanned for it) while
/// the directory's status shows no change. Below a missing part nothing is
/// looked up.
std::string ResolvePath(std::string_view path);

/// ResolvePath, telling in @a whole whether every part was found: where one
/// is missing nothing below it can be there.
std::string ResolvePath(std::string_view path, bool* whole);

/// What a lookup saw of the last part of a path.
struct LastPartSeen {
  /// The entry was looked at just now under exactly that name, not answered
  /// from what an earlier lookup kept.
  bool seenNow = false;
  /// What that look found: a symbolic link (only where seenNow).
  bool link = false;
};

/// ResolvePath, telling also what it saw of the last part in @a last, so
/// that a caller about to look at the entry need not look again.
std::string ResolvePath(std::string_view path, bool* whole, LastPartSeen* last);

/// The names in @a directory ("" for the current one; "." and ".." among
/// them), in the order the directory gave them, and the kind of entry each
/// is as the directory told it (d_type, DT_UNKNOWN where it did not), from
/// the listing a lookup kept of it, read again where the directory changed
/// since, or from a listing read through the directory held open
/// (KeepOpenDirectory): false where there is neither.
bool KeptNamesOf(const std::string& directory, std::vector<std::string>* names,
                 std::vector<unsigned char>* types);

/// Keeps, as a lookup would, that @a directory (as ResolvePath spells it,
/// "" for the current one) holds an entry named exactly @a name: a search
/// that has just seen it there tells so.
void KeepFoundEntry(const std::string& directory, const std::string& name);

/// KeepFoundEntry for an entry a look has just seen under exactly that
/// name (an open that follows no link): the next lookup of it in this
/// moment takes what that look saw (whether it is a link) as its own.
void KeepSeenEntry(const std::string& directory, const std::string& name,
                   bool link);

/// Drops every lookup and directory listing ResolvePath keeps: called after the
/// run makes, renames or removes a name, so that no later lookup can rely on a
/// listing from before its own change. The moment ends with it.
void ForgetNameLookups();

/// The moment the run is in: what it looked at in it is taken as it was
/// seen, without a look again. Within one moment the run has changed no
/// name, written nothing and waited for nothing (a key, a lock, the
/// clock), so what another process could change meanwhile it could as
/// well have changed just after the look.
uint64_t CurrentMoment();

/// Numbers the run's looks at names and files, each the next: of two
/// looks, the one with the higher number came later.
uint64_t NextLook();

/// Whether a listing of @a directory ("" for the current one) read in this
/// moment, after the look numbered @a since, holds an entry named exactly
/// @a name: then the inode it leads to (d_ino, which a mount over the
/// entry hides) and the directory's device.
bool FindListedEntry(const std::string& directory, const std::string& name,
                     uint64_t since, uint64_t* inode, uint64_t* device);

/// Ends the moment: from now on what was seen is looked at again before it
/// is relied on (a missing name, a directory's listing, the status of a
/// file). Called wherever the run waits or writes.
void EndMoment();

/// Keeps @a fd, the directory @a path open for reading (a directory lock
/// holds it until the process ends), with its status @a st as seen in the
/// moment @a moment: its listing is then read through it rather than by
/// opening the directory again. Only the current directory (".") is kept,
/// which no one can put another directory in the place of.
void KeepOpenDirectory(const std::string& path, int fd, const struct stat& st,
                       uint64_t moment);

/// The directory part of @a path ("" for a bare name; "/" for the root).
std::string DirectoryOf(std::string_view path);

}  // namespace jqt

#endif  // JQT_PLATFORM_DOS_NAMES_H_
