// Extended regular expressions (POSIX ERE), compiled once and matched
// against many texts: the system's own matcher, behind an interface that
// holds no POSIX type.
//
// Texts are matched as bytes, as in the C locale, whatever the user's
// locale: a library may be in UTF-8 or in an old code page, and each byte
// is a character either way ("." is one byte, "-i" folds the ASCII letters
// only). A text is a tag's lines joined by "\n": "^" and "$" match at the
// start and the end of every line, and neither "." nor a "[^...]" list
// matches the "\n" between lines.
#ifndef JQT_PLATFORM_TEXT_PATTERN_H_
#define JQT_PLATFORM_TEXT_PATTERN_H_

#include <memory>
#include <string>
#include <string_view>

namespace jqt {

class TextPattern {
 public:
  TextPattern();
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  /// Compiles @a pattern, letter case ignored when @a ignoreCase; false
  /// with the system's words in @a error for a pattern it does not take.
  bool Compile(std::string_view pattern, bool ignoreCase, std::string* error);

  /// Whether the compiled pattern matches somewhere in @a text, which may
  /// hold any bytes (a NUL too).
  bool Matches(std::string_view text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace jqt

#endif  // JQT_PLATFORM_TEXT_PATTERN_H_
