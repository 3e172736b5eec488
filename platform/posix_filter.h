// The private work directory of a filter run on POSIX.
//
// It is made in the user's own directory in $TMPDIR, "jqt-<uid>" (mode
// 0700), so that a run meets only its own user's entries there. $TMPDIR
// itself others may be able to write (a 0777 directory, a sticky one
// another user owns): they can rename or remove its entries and plant
// links or directories of theirs under its names at any moment. So the
// user's directory is opened relative to $TMPDIR without following a link
// and used only when it is a directory of the user's own that no one else
// may enter; otherwise the work directory is made in $TMPDIR itself, as it
// was before there was a user's directory.
//
// Wherever it lies, the work directory is used only through descriptors:
// its parent is opened once, the work directory is opened relative to it
// without following a link, checked to be a fresh directory of the user's
// own and claimed by a file made in it exclusively, and it becomes the
// current directory through its descriptor (fchdir), so that the names
// the run uses there lead into it whatever happens to its name. It is
// emptied through its descriptor and removed only while its name still
// leads to it.
//
// Its name carries the process number ("jqt-<pid>-XXXXXX"), and the run
// holds a lock on the claim file while it lives: a later filter run
// removes the directories of runs that were killed, in the user's
// directory, and in $TMPDIR itself when it makes the user's directory or
// cannot use it.
#ifndef JQT_PLATFORM_POSIX_FILTER_H_
#define JQT_PLATFORM_POSIX_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The form of a work directory's name (ReadWorkDirectoryName) and what
// counts as a killed run's leftover.
#include "common/file_rules.h"
#include "platform/platform_types.h"

namespace jqt {

/// The claim file in every work directory, locked while its run lives.
constexpr const char* kWorkClaimFile = "jqt-run.lock";
/// The work directory a run keeps, emptied, in the user's directory for
/// the next run to take over: not of a work directory's form, so no sweep
/// takes it for a leftover.
constexpr const char* kKeptWorkDirectory = "kept";
/// The spool of standard input in the work directory, which the run reads
/// as its message file.
constexpr const char* kSpoolFile = "-";

/// How much of a filter run's new message is held back before any of it
/// goes out: a message of up to this size (nearly every one) goes out only
/// once it is whole, so that whatever fails before then, the input can
/// still go out in its place, on a pipe too.
constexpr size_t kHeldOutputBound = 1 << 20;

struct WorkDirectory {
  int parentFd = -1;           // the user's directory in $TMPDIR, or $TMPDIR
  bool privateParent = false;  // the user's directory: no one else enters
  int fd = -1;                 // the work directory
  int claimFd = -1;            // the claim file, locked
  std::string leaf;            // its name in its parent
  std::string path;            // its path, for messages only
  uint64_t device = 0;
  uint64_t inode = 0;
};

/// Opens the user's directory in @a tmpDir (made when missing) or, where
/// it cannot be used, @a tmpDir itself, removes the leftovers of killed
/// runs there, then makes and claims a new work directory in it: kDosOk,
/// or the failure with its path and reason.
IoResult MakeWorkDirectory(const std::string& tmpDir, WorkDirectory* made);

/// Removes the directories in @a parentFd that killed filter runs of this
/// user left: only those whose name has the work directory's form, that
/// are directories owned by the user (never a link), whose process is gone
/// and whose claim file nobody holds locked. Their files are removed
/// through the directory's descriptor, then the directory while its name
/// still leads to it. Anything that does not fit is left alone.
void RemoveLeftoverWorkDirectories(int parentFd);

/// Empties and removes @a work, as RemoveLeftoverWorkDirectories does, and
/// closes its descriptors. Does nothing for a directory never made.
void RemoveWorkDirectory(WorkDirectory* work);

}  // namespace jqt

#endif  // JQT_PLATFORM_POSIX_FILTER_H_
