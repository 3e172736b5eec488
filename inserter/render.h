// Rendering a tag: its lines from the tag source, macros expanded, "JQT "
// in front of the first line in tagline mode and four spaces in front of
// every later line; to the console, or to the scratch tag file.
#ifndef JQT_INSERTER_RENDER_H_
#define JQT_INSERTER_RENDER_H_

#include <array>
#include <string>
#include <string_view>

#include "inserter/dupe_list.h"
#include "inserter/message_scan.h"
#include "platform/platform.h"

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

/// Where a rendering goes.
enum class RenderTarget { kConsole, kScratchFile };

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
  /// After a rendering to the scratch tag file, that file, kept open for
  /// the merge to read back through: its name stands in the current
  /// directory, where someone else may put another file under it
  /// meanwhile. kNoFile after a rendering to the console.
  FileId scratchFile = kNoFile;
};

/// Renders @a tag to the console or to the scratch tag file, reading on
/// from @a last where that holds for this very tag and state of the
/// source. The scratch tag file is created anew either way, so after a
/// console rendering it is empty.
RenderedTag RenderTag(Run& run, const CurrentTag& tag, const MessageInfo& info,
                      const TagPlace& last, RenderTarget target);

}  // namespace jqt

#endif  // JQT_INSERTER_RENDER_H_
