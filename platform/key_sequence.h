// Where one key ends in what a terminal sends.
//
// A terminal sends many keys as several bytes: cursor and function keys as
// escape sequences ("\e[A", "\eOP", "\e[15~", "\e[1;5A"), Alt and a key as
// Esc and that key, a letter outside ASCII as its UTF-8 bytes. The
// inserter reads one key at a time and must take all of a key's bytes, so
// that none is left over to be read as the next key or reach the shell.
#ifndef JQT_PLATFORM_KEY_SEQUENCE_H_
#define JQT_PLATFORM_KEY_SEQUENCE_H_

#include <string_view>

namespace jqt {

/// Whether @a key, the bytes of one key read so far (at least one), is the
/// whole key. A lone Esc is not: more may follow, and only the time that
/// passes without another byte tells.
bool IsWholeKey(std::string_view key);

/// Whether the byte @a next, arriving while @a key is not whole, belongs to
/// it; otherwise it begins the next key (a second Esc after an Esc is a
/// key of its own).
bool ContinuesKey(std::string_view key, unsigned char next);

/// The DOS key code of a key's bytes: 27 for a lone Esc, 0 (the first half
/// of a two-part key) for any sequence that begins with Esc, else the first
/// byte.
int KeyCodeOf(std::string_view key);

}  // namespace jqt

#endif  // JQT_PLATFORM_KEY_SEQUENCE_H_
