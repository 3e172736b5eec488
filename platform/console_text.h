// What a piece of console text looks like on a UTF-8 terminal.
//
// Tags are often written in the PC character set (code page 437), and the
// inserter marks refused draws with its block character, code 254. A UTF-8
// terminal would show such bytes as garbage, so text that is not valid
// UTF-8 is shown with the glyphs of code page 437 instead.
#ifndef JQT_PLATFORM_CONSOLE_TEXT_H_
#define JQT_PLATFORM_CONSOLE_TEXT_H_

#include <string>
#include <string_view>

namespace jqt {

/// Whether @a text is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

/// The text with every byte from 128 up turned into the UTF-8 form of its
/// code page 437 glyph; bytes below 128, control characters included, stay.
std::string Cp437ToUtf8(std::string_view text);

/// What to send to a UTF-8 terminal for @a text: the text itself when it is
/// valid UTF-8, else its code page 437 glyphs.
std::string TextForUtf8Terminal(std::string_view text);

}  // namespace jqt

#endif  // JQT_PLATFORM_CONSOLE_TEXT_H_
