// The merge: the accepted tag goes into the message in place of its marker
// line.
//
// The message gets a second name, the backup file "A11111.222" in the
// current directory (or, where it can have none, the backup is a copy of
// it), and the new message is written beside it under a
// temporary name, forced to the disk and renamed over the message's own
// name in one step: at every moment that name holds a whole message, the
// old one or the new one. Only then is the dupe list saved. Until it is,
// a failure or a break puts the old message back; once it is, the run
// ends with 0. So a run either inserts the tag and records it, or leaves
// message and dupe file as they were.
#ifndef JQT_INSERTER_MERGE_H_
#define JQT_INSERTER_MERGE_H_

#include <string>
#include <string_view>

#include "common/text_file.h"
#include "inserter/render.h"

namespace jqt {

struct Run;

/// Rewrites the message with the tag @a accepted from its scratch tag file
/// (read through the file it holds, which the merge closes) in place of
/// the marker line (and, in extended mode, without the three lines below
/// it), saves the dupe list with the tag in front and erases the scratch
/// and backup files. A message without a marker is written back with the
/// same lines.
void MergeTag(Run& run, const RenderedTag& accepted);

/// Copies @a message to @a out up to its marker line, which is read but
/// not written, and shows "Files Opened." after the first line. Returns
/// false when there is no marker: then every line has been copied.
bool CopyToMarker(Run& run, TextReader& message, TextWriter& out);

/// After CopyToMarker found the marker: drops the extra tag-info lines in
/// extended mode, copies the tag from @a scratch (showing each line) and
/// then the rest of @a message, with the progress lines of the merge.
void CopyTagAndRest(Run& run, TextReader& scratch, TextReader& message,
                    TextWriter& out);

}  // namespace jqt

#endif  // JQT_INSERTER_MERGE_H_
