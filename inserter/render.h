// Rendering a tag: its lines from the tag source, macros expanded, "JQT "
// in front of the first line in tagline mode and four spaces in front of
// every later line; to the console, or to the scratch tag file.
#ifndef JQT_INSERTER_RENDER_H_
#define JQT_INSERTER_RENDER_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_file.h"

#include "inserter/dupe_list.h"
#include "inserter/message_scan.h"
#include "platform/platform_types.h"

namespace jqt {

struct Run;

/// The macros, in the order they are expanded.
constexpr std::array<std::string_view, 6> kMacroNames = {"#FN", "#LN", "#TF",
                                                         "#TL", "#S",  "#D"};

/// One replacement text for each macro, in the order of kMacroNames.
struct MacroValues {
  std::array<std::string, 6> values;
};

/// The extended-mode values from the message: first and second word behind
/// the marker (#FN, #LN), first and second word of info line 3 (#TF, #TL),
/// info line 4 (#S) and info line 2 (#D), whole. A second word equal to the
/// first is empty.
MacroValues DeriveMacroValues(const MessageInfo& info);

/// Expands each macro once, in table order, in @a line.
void ExpandMacros(const MacroValues& values, std::string& line);

/// Where a rendering of a tag found its text in the source, so that the
/// next rendering of the same tag reads on from there.
struct TagPlace {
  bool known = false;
  int32_t number = 0;
  int32_t startLine = 0;
  int64_t offset = 0;  // of the tag's first line
  FileStamp source;    // the state of the source it holds for
};

/// What a rendering made.
struct RenderedTag {
  CurrentTag tag;
  /// Where the tag's text stands in the source, for the next rendering.
  TagPlace place;
  /// The lines as shown, each after its lead ("JQT " or four spaces).
  std::vector<std::string> lines;
  /// Once the tag is written to the scratch tag file, that file, kept open
  /// for the merge to read back through: its name stands in the current
  /// directory, where someone else may put another file under it
  /// meanwhile.
  FileId scratchFile = kNoFile;
};

/// Reads @a tag from the source, reading on from @a last where that holds
/// for this very tag and state of the source, and shows its lines on the
/// console. The first rendering makes the scratch tag file @a scratch,
/// empty: it is made before any tag is accepted, and stays empty until
/// one is.
RenderedTag RenderTag(Run& run, const CurrentTag& tag, const MessageInfo& info,
                      const TagPlace& last, TextWriter& scratch);

/// Writes the lines of @a rendered to the scratch tag file @a scratch and
/// hands the file on in rendered.scratchFile.
void WriteScratchTag(TextWriter& scratch, RenderedTag& rendered);

}  // namespace jqt

#endif  // JQT_INSERTER_RENDER_H_
