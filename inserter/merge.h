// The merge: the accepted tag goes into the message in place of its marker
// line.
//
// The message is renamed to the backup file "A11111.222" in the current
// directory and written anew under its stored name from the backup's lines
// and the scratch tag file's. Until the dupe list has been saved, a failure
// or a break puts the original message back; the new message is complete
// on disk before the dupe list is saved. So a run either inserts the tag
// and records it, or leaves message and dupe file as they were.
#ifndef JQT_INSERTER_MERGE_H_
#define JQT_INSERTER_MERGE_H_

#include <string_view>

namespace jqt {

struct Run;

constexpr std::string_view kBackupFile = "A11111.222";

/// Rewrites the message with the tag from the scratch tag file in place of
/// the marker line (and, in extended mode, without the three lines below
/// it), saves the dupe list and erases the scratch and backup files. A
/// message without a marker is written back with the same lines.
void MergeTag(Run& run);

}  // namespace jqt

#endif  // JQT_INSERTER_MERGE_H_
