// What a text must hold for an extended regular expression (POSIX ERE) to
// match in it: a run of plain characters that every match contains. A
// search for it is many times quicker than matching the expression, so
// only the texts that hold it need the expression at all.
//
// The pattern is read as bytes (the C locale): each byte is a character.
#ifndef JQT_COMMON_PATTERN_LITERAL_H_
#define JQT_COMMON_PATTERN_LITERAL_H_

#include <string>
#include <string_view>

namespace jqt {

struct PatternLiteral {
  /// The longest run of characters that every match holds, as the pattern
  /// writes them; empty when no run is sure (an alternative "|" at the top,
  /// or nothing but classes and groups).
  std::string text;
  /// The pattern is that run and nothing else: holding it is matching.
  bool wholePattern = false;
};

/// Finds the literal of @a pattern, erring only towards a shorter run: a
/// construct it does not know ends the run.
PatternLiteral FindPatternLiteral(std::string_view pattern);

/// ASCII letters to lower case, other bytes as they are: the case folding
/// of a match that ignores case in the C locale.
char FoldCase(char c);
void FoldCaseInto(std::string_view text, std::string* folded);

}  // namespace jqt

#endif  // JQT_COMMON_PATTERN_LITERAL_H_
