// Strings as both programs handle them: 8-bit characters, at most 255
// bytes of them, and DOS's conversion of text to integers.
#ifndef JQT_COMMON_DOS_STRINGS_H_
#define JQT_COMMON_DOS_STRINGS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace jqt {

/// The capacity of a string in bytes: a text joined or read into one is
/// cut there (CutLength).
constexpr size_t kMaxStringLength = 255;

/// How many bytes past a capacity CutLength looks at: the rest of a UTF-8
/// character the cut would split.
constexpr size_t kCutLookahead = 3;

/// The capacity of a file name: none of its own. A name is used whole, up
/// to the length the system accepts, so that a long Linux path never names
/// a different file than the one given.
constexpr size_t kWholeName = static_cast<size_t>(-1);

/// How many bytes of @a text are kept when it is cut to @a capacity: the
/// capacity, except where the bytes before the cut are valid UTF-8 and the
/// cut falls inside a character, which then goes whole (the text ends
/// before it). Text that is not UTF-8 (code page 437, Latin-1) is cut at
/// the capacity. Only the first @a capacity + kCutLookahead bytes of
/// @a text count, so a caller may pass no more of a long text than those.
size_t CutLength(std::string_view text, size_t capacity);

/// @a text cut to @a capacity bytes by CutLength.
void CutText(std::string& text, size_t capacity);

/// The pieces joined, cut to @a capacity bytes (CutLength).
std::string JoinText(std::initializer_list<std::string_view> pieces,
                     size_t capacity = kMaxStringLength);

/// A file name joined from pieces, whole.
std::string JoinName(std::initializer_list<std::string_view> pieces);

/// Turns the letters a to z into A to Z; every other character stays.
char UpcaseChar(char c);
void UpcaseString(std::string& text);

/// Replaces the first occurrence of @a find in @a line (letter case counts)
/// with @a replacement, cutting the result to @a capacity bytes (CutLength).
void ReplaceFirst(std::string_view find, std::string_view replacement,
                  std::string& line, size_t capacity = kMaxStringLength);

/// Appends a backslash unless the path ends in one already (only the
/// backslash counts). The path is a name, used whole: a long one gets its
/// backslash too, so that the names joined to it stay inside it.
void AddTrailingBackslash(std::string& path);

/// DOS's text-to-integer conversion: blanks at the front are skipped, then
/// an optional "+" or "-", then decimal digits or "$" and hexadecimal digits.
/// It succeeds only when every character is used, the text is not empty and
/// the value fits 32 bits (a hexadecimal value is taken as 32 bits, so
/// "$FFFFFFFF" is -1).
bool ParseDosInteger(std::string_view text, int32_t* value);

/// The same conversion, but a hexadecimal value counts by its size as well:
/// only a value from -2^31 to 2^31 - 1 is a number, so "$FFFFFFFF" and
/// "$80000000" are none, and "-$80000000" is -2^31.
bool ParseSignedInteger(std::string_view text, int32_t* value);

}  // namespace jqt

#endif  // JQT_COMMON_DOS_STRINGS_H_
