/*
 * Turns console bytes into text a UTF-8 terminal can show. TextForUtf8Terminal first tests the
 * whole text with IsValidUtf8 and returns it unchanged if it passes; otherwise LegacyToUtf8 maps
 * each byte from 128 up through the chosen character set and encodes the result. The functions
 * share only constant tables, so they keep no state between calls.
 */
#include "platform/console_text.h"

#include <cstdint>

namespace jqt {

namespace {

// Unicode code points of the code page 437 glyphs for bytes 128 to 255.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr char16_t kNoGlyph = 0xFFFD;  // the replacement character

// Windows-1252's characters for bytes 128 to 159; from 160 up it is
// Latin-1.
constexpr char16_t kCp1252C1[32] = {
    0x20AC,   kNoGlyph, 0x201A, 0x0192, 0x201E, 0x2026,   0x2020, 0x2021,  // 80
    0x02C6,   0x2030,   0x0160, 0x2039, 0x0152, kNoGlyph, 0x017D, kNoGlyph,
    kNoGlyph, 0x2018,   0x2019, 0x201C, 0x201D, 0x2022,   0x2013, 0x2014,  // 90
    0x02DC,   0x2122,   0x0161, 0x203A, 0x0153, kNoGlyph, 0x017E, 0x0178,
};

// The character byte @a byte (128 or more) stands for in @a charset.
char16_t HighCharacter(uint8_t byte, LegacyCharset charset) {
  // With no default label, compilers can warn when a new character set lacks a case; the return
  // after the switch covers values outside the enumeration.
  switch (charset) {
    case LegacyCharset::kCp437:
      // Byte 0xFE gives index 126, which holds U+25A0, the block.
      return kCp437High[byte - 0x80];
    case LegacyCharset::kLatin1:
      return byte < 0xA0 ? kNoGlyph : byte;
    case LegacyCharset::kCp1252:
      return byte < 0xA0 ? kCp1252C1[byte - 0x80] : byte;
  }
  return kNoGlyph;
}

// A char16_t ends at U+FFFF, so three bytes are enough. U+25A0 splits into 2, 0x16 and 0x20 and is
// written as E2 96 A0.
void AppendUtf8(char16_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    *out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *out += static_cast<char>(0xC0 | (codePoint >> 6));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (codePoint >> 12));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Empty text is valid, and a zero byte is an ordinary one-byte character, not an end mark.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and miss
    // the range tests below.
    uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length;
    uint32_t codePoint;
    if (lead < 0x80) {
      ++i;
      // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII; two-byte
      // forms therefore need no overlong test later.
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      // Reached by a continuation byte without a lead, by 0xC0 and 0xC1, and by 0xF5 and above.
      return false;
    }
    // Keeps the loop below from reading past the end; i is less than the size here, so the
    // subtraction cannot wrap.
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      uint8_t byte = static_cast<uint8_t>(text[i + k]);
      if (!IsContinuation(byte)) return false;
      // Each step adds six bits: E2 96 A0 goes from 2 to 0x96 to 0x25A0.
      codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // E0 9F BF decodes to 0x7FF, which fits in two bytes, so it is refused.
    bool overlong = (length == 3 && codePoint < 0x800) ||
                    (length == 4 && codePoint < 0x10000);
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The upper limit still matters after the lead test: F4 90 80 80 decodes to 0x110000.
    if (overlong || surrogate || codePoint > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// Leaves the output untouched for an unknown name, so a caller's preset value survives. The name
// must match in full; surrounding spaces are not trimmed.
bool ParseLegacyCharset(std::string_view name, LegacyCharset* charset) {
  std::string lower;
  for (char c : name) {
    // Folds only A to Z, so the result does not depend on the locale.
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (lower == "cp437" || lower == "ibm437") {
    *charset = LegacyCharset::kCp437;
  } else if (lower == "latin1" || lower == "iso-8859-1") {
    *charset = LegacyCharset::kLatin1;
  } else if (lower == "cp1252" || lower == "windows-1252") {
    *charset = LegacyCharset::kCp1252;
  } else {
    return false;
  }
  return true;
}

std::string LegacyToUtf8(std::string_view text, LegacyCharset charset) {
  std::string out;
  // Only a first guess: glyphs that need three bytes can make the string grow beyond it.
  out.reserve(text.size() * 2);
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      AppendUtf8(HighCharacter(byte, charset), &out);
    }
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view text) {
  return LegacyToUtf8(text, LegacyCharset::kCp437);
}

// The choice is made for the whole text, never per character. One invalid byte sends everything
// through the character set, so a UTF-8 é (C3 A9) beside it shows as two code page 437 glyphs,
// U+251C and U+2310. Conversely, legacy bytes that happen to form valid UTF-8 pass unchanged.
std::string TextForUtf8Terminal(std::string_view text, LegacyCharset charset) {
  if (IsValidUtf8(text)) return std::string(text);
  return LegacyToUtf8(text, charset);
}

}  // namespace jqt
