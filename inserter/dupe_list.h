// The tag pick and the dupe list: the tags used most recently, which the
// pick keeps away from.
#ifndef JQT_INSERTER_DUPE_LIST_H_
#define JQT_INSERTER_DUPE_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace jqt {

struct Run;

/// The mark written for each list entry that refuses a draw.
constexpr char kRefusedMark = static_cast<char>(254);

struct DupeList {
  /// The dupe file found, as the directory search gave it, without
  /// directory; empty when there is none.
  std::string fileName;
  /// The list, newest first: entries[0] is the tag used last. It holds as
  /// many entries as the file's name gives; none means no list, which is
  /// never saved.
  std::vector<int32_t> entries;
  /// The user's own dupe file that stands for the library's (see
  /// inserter/user_dupes.h): read when it exists, made or saved when the
  /// list is; empty when the library's dupe file is used.
  std::string userFile;
};

struct CurrentTag {
  /// The tag's number: its record in the tag index file, from 0.
  int32_t number = 0;
  /// The number of source lines before the tag's first line.
  int32_t startLine = 0;
};

/// Opens the tag index file in run.index, where it stays open for the run.
/// False when there is none; one there that cannot be opened ends the run
/// as its open failed.
bool OpenTagIndex(Run& run);

/// Closes the library files the run holds open (the tag index and the
/// offset file) and forgets the index's stamp, which named that one file.
/// A failed close of the index ends the run as any failed close does.
void CloseLibraryFiles(Run& run);

/// The number of tags: the size in records of the tag index file, opened
/// here unless it is open already. A missing index file or one without a
/// single record ends the run with exit code 1.
int32_t CountTags(Run& run);

/// Finds the first JQTDUPES.* (JQHDUPES.*) entry of the library directory
/// and reads as many records as its extension gives. An extension that is
/// not a number, or 0, leaves the list empty.
void LoadDupeList(Run& run);

/// Whether @a number stands in the list, writing one mark for each entry
/// that holds it.
bool InDupeList(Run& run, int32_t number);

/// Draws tag numbers below @a tagCount until one is not in the list (when
/// every number is listed, the first draw is taken), ends the console line
/// and reads the tag's start line from the tag index file, run.index,
/// opened here where the count did not (or takes it from the source's own
/// tags, where the index is stale).
CurrentTag PickTag(Run& run, int32_t tagCount);

/// Writes the list back with the tag @a accepted in front and the oldest entry
/// dropped. The new list is written beside the dupe file, forced to the
/// disk and then put in its place in one step, so the dupe file is always
/// a whole list; in a library directory the user may not write, it is
/// written over the old one in place (same length). Once it is saved the
/// run is committed (CommitRun).
void SaveDupeList(Run& run, int32_t accepted);

}  // namespace jqt

#endif  // JQT_INSERTER_DUPE_LIST_H_
