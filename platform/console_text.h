// What a piece of console text looks like on a UTF-8 terminal.
//
// Tags are often written in the PC character set (code page 437), and the
// inserter marks refused draws with its block character, code 254. A UTF-8
// terminal would show such bytes as garbage, so text that is not valid
// UTF-8 is shown with the glyphs of code page 437 instead. A library's
// text may be in another legacy character set, which the user names.
#ifndef JQT_PLATFORM_CONSOLE_TEXT_H_
#define JQT_PLATFORM_CONSOLE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace jqt {

/// Whether @a text is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

/// The text with every byte from 128 up turned into the UTF-8 form of its
/// code page 437 glyph; bytes below 128, control characters included, stay.
std::string Cp437ToUtf8(std::string_view text);

/// The legacy character sets that text which is not UTF-8 is shown in.
enum class LegacyCharset : uint8_t { kCp437, kLatin1, kCp1252 };

/// The character set @a name means: "cp437" (also "ibm437"), "latin1"
/// (also "iso-8859-1"), "cp1252" (also "windows-1252"), in any letter
/// case; false for any other name.
bool ParseLegacyCharset(std::string_view name, LegacyCharset* charset);

/// The text with every byte from 128 up turned into the UTF-8 form of its
/// character in @a charset; bytes below 128 stay. A byte that stands for
/// no printable character there (Latin-1's C1 controls, the five codes
/// Windows-1252 leaves out) shows as U+FFFD, never as a control that the
/// terminal would act on.
std::string LegacyToUtf8(std::string_view text, LegacyCharset charset);

/// What to send to a UTF-8 terminal for @a text: the text itself when it is
/// valid UTF-8, else its characters in @a charset.
std::string TextForUtf8Terminal(std::string_view text,
                                LegacyCharset charset = LegacyCharset::kCp437);

}  // namespace jqt

#endif  // JQT_PLATFORM_CONSOLE_TEXT_H_
