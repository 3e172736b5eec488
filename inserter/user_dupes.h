// The user's own dupe file for a shared library: a library the user may
// read but whose dupe file the user may not write keeps that user's
// history of recent tags under $XDG_STATE_HOME/jqt (~/.local/state/jqt),
// in a directory named after the library's full path.
#ifndef JQT_INSERTER_USER_DUPES_H_
#define JQT_INSERTER_USER_DUPES_H_

#include <string>

namespace jqt {

struct Run;

/// The directory that holds the user's dupe files for the run's library,
/// with a separator at its end: the state directory followed by the
/// library directory's full path, links resolved. Empty where there is
/// none (no state directory, or a library path that does not resolve).
std::string UserDupeDirectory(Run& run);

/// Where the run keeps its dupe list instead of the library's dupe file
/// @a libraryDupeName (found as @a leaf): the user's own file of that name
/// when the user may not write the library's; empty otherwise.
std::string FindUserDupeFile(Run& run, const std::string& libraryDupeName,
                             const std::string& leaf);

/// Makes the directories that hold the user's dupe file @a userFile, for
/// the user alone, and takes their lock before the file is first made.
/// Whether the file was there already.
bool PrepareUserDupeFile(Run& run, const std::string& userFile);

}  // namespace jqt

#endif  // JQT_INSERTER_USER_DUPES_H_
