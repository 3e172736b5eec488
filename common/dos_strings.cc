#include "common/dos_strings.h"

#include <algorithm>

#include "platform/console_text.h"

namespace jqt {

namespace {

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the UTF-8 character that @a lead begins; 0 for a byte
// that begins none.
size_t Utf8SequenceLength(char lead) {
  unsigned char byte = static_cast<unsigned char>(lead);
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

// The capacity plus the look past it, or the capacity itself when that
// sum does not fit (a whole-text capacity never cuts).
size_t WithLookahead(size_t capacity) {
  return capacity > kWholeName - kCutLookahead ? capacity
                                               : capacity + kCutLookahead;
}

}  // namespace

size_t CutLength(std::string_view text, size_t capacity) {
  if (text.size() <= capacity) return text.size();
  // The character the cut is in begins at most three bytes before it.
  size_t start = capacity;
  while (start > 0 && capacity - start < kCutLookahead &&
         IsContinuationByte(text[start])) {
    --start;
  }
  if (start == capacity) return capacity;  // the cut is between characters
  size_t length = Utf8SequenceLength(text[start]);
  bool splits = start + length > capacity && start + length <= text.size();
  // A Latin-1 or code page 437 text seldom holds a well-formed UTF-8
  // character there, and hardly ever nothing but such characters before.
  if (splits && IsValidUtf8(text.substr(start, length)) &&
      IsValidUtf8(text.substr(0, start))) {
    return start;
  }
  return capacity;
}

void CutText(std::string& text, size_t capacity) {
  text.resize(CutLength(text, capacity));
}

std::string JoinText(std::initializer_list<std::string_view> pieces,
                     size_t capacity) {
  // Joined a little past the capacity, so that the cut can tell whether
  // it splits a character.
  size_t keep = WithLookahead(capacity);
  std::string text;
  for (std::string_view piece : pieces) {
    if (text.size() >= keep) break;
    text += piece.substr(0, keep - text.size());
  }
  CutText(text, capacity);
  return text;
}

std::string JoinName(std::initializer_list<std::string_view> pieces) {
  return JoinText(pieces, kWholeName);
}

char UpcaseChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void UpcaseString(std::string& text) {
  for (char& c : text) c = UpcaseChar(c);
}

void ReplaceFirst(std::string_view find, std::string_view replacement,
                  std::string& line, size_t capacity) {
  size_t position = line.find(find);
  if (position == std::string::npos) return;
  line.replace(position, find.size(), replacement);
  CutText(line, capacity);
}

void AddTrailingBackslash(std::string& path) {
  if (!path.empty() && path.back() == '\\') return;
  path += '\\';
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpcaseChar(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number as written: its sign, its base and its size.
struct WrittenNumber {
  bool negative = false;
  bool hex = false;
  uint64_t magnitude = 0;  // at most 2^32 - 1
};

// Reads the whole text as a number; false when it is none or its size
// needs more than 32 bits.
bool ReadWrittenNumber(std::string_view text, WrittenNumber* number) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number->negative = text[pos] == '-';
    ++pos;
  }
  number->hex = pos < text.size() && text[pos] == '$';
  if (number->hex) ++pos;
  if (pos == text.size()) return false;
  uint64_t base = number->hex ? 16 : 10;
  for (; pos < text.size(); ++pos) {
    int digit =
        number->hex
            ? HexDigitValue(text[pos])
            : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
    if (digit < 0) return false;
    number->magnitude = number->magnitude * base + static_cast<uint64_t>(digit);
    if (number->magnitude > 0xFFFFFFFFull) return false;
  }
  return true;
}

// The number's value when it lies from -2^31 to 2^31 - 1.
bool TakeSignedValue(const WrittenNumber& number, int32_t* value) {
  if (number.magnitude > (number.negative ? 0x80000000ull : 0x7FFFFFFFull)) {
    return false;
  }
  int64_t magnitude = static_cast<int64_t>(number.magnitude);
  *value = static_cast<int32_t>(number.negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

bool ParseDosInteger(std::string_view text, int32_t* value) {
  WrittenNumber number;
  if (!ReadWrittenNumber(text, &number)) return false;
  if (!number.hex) return TakeSignedValue(number, value);
  // Hexadecimal digits are the 32 bits themselves.
  uint32_t bits = static_cast<uint32_t>(number.magnitude);
  if (number.negative) bits = 0u - bits;
  *value = static_cast<int32_t>(bits);
  return true;
}

bool ParseSignedInteger(std::string_view text, int32_t* value) {
  WrittenNumber number;
  return ReadWrittenNumber(text, &number) && TakeSignedValue(number, value);
}

}  // namespace jqt
