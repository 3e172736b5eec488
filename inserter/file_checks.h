// The inserter's small file operations and its one fatal stop.
#ifndef JQT_INSERTER_FILE_CHECKS_H_
#define JQT_INSERTER_FILE_CHECKS_H_

#include <string>
#include <string_view>

#include "common/runtime.h"

namespace jqt {

struct Run;

/// Exit code of a run whose files are missing at start-up.
constexpr int kMissingFilesExitCode = 4;
/// Exit code of FatalError.
constexpr int kFatalExitCode = 1;

/// Returns only when the tag index file, the tag source file and the
/// message file can all be opened. Otherwise lists every missing one, in
/// that order, and ends the run with exit code 4.
void CheckStartupFiles(Run& run);

/// Returns only when every name the run will make fits the system: the
/// scratch tag file and, for a merge, the backup file, the new message's
/// temporary beside the message and, with a dupe list to save, the new
/// list's temporary in the library. Otherwise ends the run with the code of
/// a name too long, before the first file is changed. Called once the dupe
/// list is loaded, which tells whether there is a list to save.
void CheckRunNamesFit(Run& run);

/// Ends the run, before anything is written, where the merge could not
/// replace the message: on another file system than the current directory
/// (where the backup is made), in a directory that takes no new files from
/// the user, or another user's in a sticky directory. The code and site
/// are those of the merge's step that would fail.
void CheckMessageReplaceable(Run& run);

/// Ends the run for a message on another file system than the current
/// directory: the backup cannot be made beside it there. The failure names
/// the backup (@a failure, kDosNotSameDevice, tells how), and a hint says
/// what tags such a message.
[[noreturn]] void FailOnOtherFileSystem(Run& run, const IoResult& failure);

/// Whether a file that could be opened for reading stands under the name
/// now. A missing file, a directory and an empty name give false; a FIFO
/// or a device gives true, though no open for reading takes one. Never
/// ends the run.
bool FileExists(FileSystem& fileSystem, std::string_view name);

/// Opens @a name for reading in @a file. False when no file stands under
/// the name (as FileExists tells, asked only when the open fails); a file
/// there that cannot be opened ends the run with the open's failure at
/// @a site.
bool OpenExistingFile(Runtime& runtime, std::string_view name, Site site,
                      FileId* file);

/// Opens, closes and erases a file; any failure ends the run, reported at
/// @a site (a missing file gives code 2, a read-only one code 5).
void EraseFileOrEnd(Runtime& runtime, std::string_view name, Site site);

/// Returns only when the open file @a file, opened under @a name, is the
/// file whose stamp @a made is (one this run made or checked): in a
/// directory others may write, a file reopened by its name may have been
/// swapped in the meantime. Only sound while the file @a made stands for
/// keeps another name all along: a file that is gone may hand its inode
/// number to the next file made. Otherwise ends the run with code 5
/// (access denied) at @a site, as a refused open would.
void CheckOpenFileIs(Runtime& runtime, FileId file, const FileStamp& made,
                     std::string_view name, Site site);

/// Erases the file the run made under the drawn name @a name and still
/// holds open as @a held, but only while the name leads to it: in a
/// directory others may write, someone may have put a file of his own
/// there. Best effort, for a run that is ending: it never ends the run.
void EraseHeldFile(FileSystem& fileSystem, FileId held, const StoredName& name);

/// Tells on standard error that the run leaves the message as it was, and
/// @a why.
void NoteMessageLeft(Runtime& runtime, std::string_view message,
                     std::string_view why);

/// Tells on standard error why the run put no tag into the message, @a why,
/// and what became of the message, @a outcome.
void NoteMessageUntagged(Runtime& runtime, std::string_view message,
                         std::string_view why, std::string_view outcome);

/// Writes the text between two bells on each side, cut to 255 characters,
/// and ends the run with exit code 1.
[[noreturn]] void FatalError(Runtime& runtime, std::string_view text);

}  // namespace jqt

#endif  // JQT_INSERTER_FILE_CHECKS_H_
