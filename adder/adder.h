// jqt-add: adds tags to a library's source and compiles the library again.
//
// The new tags go at the end of the source, each followed by a separator
// line, in the source's own line ends. The source is never written in
// place: the new one is written whole under a drawn name beside it,
// synced, and renamed over it, with the library's lock held, so that a
// kill at any moment leaves the old source or the new one. JQTComp then
// runs in jqt-add's place and compiles it, keeping the history of recent
// tags.
#ifndef JQT_ADDER_ADDER_H_
#define JQT_ADDER_ADDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "adder/add_settings.h"
#include "common/runtime.h"

namespace jqt {

/// The exit codes of jqt-add's own (JQTComp's are its once it runs).
constexpr int kTagsAdded = 0;
constexpr int kNothingAdded = 1;
constexpr int kAddUsageError = 2;

/// A tag: its lines, without line ends.
using TagLines = std::vector<std::string>;

/// The lines of @a text: a line ends at LF, CR LF or a CR alone; a last
/// line with no line end counts, an empty one after the last line end does
/// not. A UTF-8 byte-order mark at the start is dropped.
std::vector<std::string> SplitTextLines(std::string_view text);

/// The tags of a list, as jqt-import reads one: parted by lines holding
/// only "%" where there is such a line, else by empty lines (blanks and
/// tabs only).
std::vector<TagLines> ReadListedTags(const std::vector<std::string>& lines);

/// The taglines of a message: each line whose "JQT " stands where the
/// inserter's already-tagged rule finds it (FindTaglineMark), not after a
/// "#" (the marker), with the lines below it that begin with what came
/// before its "JQT" and four blanks (its later lines, as the inserter
/// writes them); the "JQT ", the quoting and the four blanks taken off.
std::vector<TagLines> ReadMessageTags(const std::vector<std::string>& lines);

/// A tag as it is stored: empty lines at either end dropped, a Ctrl-Z
/// (which would end the source there) taken out, a line that begins with
/// "*" (a separator line) given a space before it; each line cut to what
/// the inserter reads of it. Empty when nothing is left.
TagLines MakeStoredTag(const TagLines& tag);

/// A tag's text as ForEachTag hands it over: its lines joined by "\n".
std::string JoinTagLines(const TagLines& tag);

/// What the end of a source needs before new tags follow it.
struct SourceEnd {
  /// The source's line end: that of its first line, else CR LF.
  std::string lineEnd = "\r\n";
  /// Where the new text goes: at the end, or before a Ctrl-Z that ends it.
  size_t insertAt = 0;
  /// The source's text does not end with a line end.
  bool needsLineEnd = false;
  /// Its last line is no separator line: a new tag begins after one.
  bool needsSeparator = false;
};

/// Looks at the source's bytes.
SourceEnd ReadSourceEnd(std::string_view source);

/// The new source: @a source with @a tags (stored tags) put in at its end,
/// each followed by a separator line "*".
std::string MakeNewSource(std::string_view source,
                          const std::vector<TagLines>& tags);

/// The whole program: the tags read, the new ones added, JQTComp run in
/// its place; only returns through EndProgram.
[[noreturn]] void RunAdder(Runtime& runtime, const AddSettings& settings);

}  // namespace jqt

#endif  // JQT_ADDER_ADDER_H_
