// jqt-find: prints the tags of a library whose text matches a pattern.
//
// The tags and their numbers are those of the source as it is, as the
// compiler numbers them and the inserter reads them; a tag's text is its
// lines joined by "\n". Where the pattern holds a literal every match must
// hold (FindPatternLiteral), the source's bytes are scanned once for the
// separator lines and for the literal, and only the tags whose bytes hold
// it are read and matched; otherwise, or where most tags hold it, every
// tag is read in one pass (ForEachTag) and matched.
#ifndef JQT_FINDER_FINDER_H_
#define JQT_FINDER_FINDER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/runtime.h"
#include "finder/find_settings.h"
#include "platform/text_pattern.h"

namespace jqt {

/// The exit codes: as grep's.
constexpr int kFoundSome = 0;
constexpr int kFoundNone = 1;
constexpr int kFindTrouble = 2;

/// Appends a tag as jqt-find prints it: "tag N", its lines, and a line "%"
/// after it, as fortune parts its entries; every line ended by "\n".
void AppendFoundTag(int64_t number, std::string_view text, std::string* out);

/// Prints the tags of the library's source that @a pattern (compiled from
/// settings.pattern) matches, or only their number; returns the exit code.
/// A source that cannot be opened is told on standard error (kFindTrouble).
int FindTags(Runtime& runtime, const FindSettings& settings,
             const TextPattern& pattern);

/// The whole program: the command line checked, the pattern compiled, the
/// tags printed, the exit code.
[[noreturn]] void RunFinder(Runtime& runtime, const FindSettings& settings);

}  // namespace jqt

#endif  // JQT_FINDER_FINDER_H_
