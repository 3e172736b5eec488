// Every tag of a tag source, read in one pass from its start: the tags the
// compiler's index numbers, each with the lines the inserter would take
// for it.
//
// A tag is read as the inserter reads the tag at its index record (see
// ReadTagLines): its first line whatever it holds, then the lines up to
// the next separator line or up to the file's last line, which belongs to
// a tag only as its first line. Two separator lines in a row therefore
// make two tags share lines: the tag after the first of them begins with
// the second, and goes on with the lines of the tag after that. Tag k
// begins after the k-th separator line that is not the file's last line,
// tag 0 at the first line, as the index counts them.
#ifndef JQT_COMMON_TAG_WALK_H_
#define JQT_COMMON_TAG_WALK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "common/text_file.h"

namespace jqt {

/// Reads the source from the reader's place (its start) to its end and
/// hands each tag to @a onTag, in the order of their numbers: the number
/// and the tag's lines, each cut to 255 characters as the inserter reads
/// them, joined by "\n" (no "\n" after the last).
void ForEachTag(
    TextReader& source,
    const std::function<void(int64_t number, const std::string& text)>& onTag);

/// Reads the tag that begins at the reader's line into @a text, as
/// ReadTagLines reads it (its lines joined by "\n"); returns how many lines
/// of the source it consumed: the tag's and the line that ended it, if any.
int64_t ReadTagText(TextReader& source, std::string* text);

}  // namespace jqt

#endif  // JQT_COMMON_TAG_WALK_H_
