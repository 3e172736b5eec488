// Rendering a tag: its lines from the tag source, macros expanded, "JQT "
// in front of the first line in tagline mode and four spaces in front of
// every later line; to the console, or to the scratch tag file.
#ifndef JQT_INSERTER_RENDER_H_
#define JQT_INSERTER_RENDER_H_

#include <array>
#include <string>
#include <string_view>

#include "inserter/message_scan.h"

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

/// Renders the current tag to the console or to the scratch tag file. The
/// scratch tag file is created anew either way, so after a console
/// rendering it is empty.
void RenderTag(Run& run, MessageInfo info, RenderTarget target);

}  // namespace jqt

#endif  // JQT_INSERTER_RENDER_H_
