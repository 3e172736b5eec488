#include "common/dos_strings.h"

namespace jqt {

std::string JoinText(std::initializer_list<std::string_view> pieces,
                     size_t capacity) {
  std::string text;
  for (std::string_view piece : pieces) {
    if (text.size() >= capacity) break;
    text += piece.substr(0, capacity - text.size());
  }
  return text;
}

char UpcaseChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void UpcaseString(std::string& text) {
  for (char& c : text) c = UpcaseChar(c);
}

void ReplaceFirst(std::string_view find, std::string_view replacement,
                  std::string& line) {
  size_t position = line.find(find);
  if (position == std::string::npos) return;
  line.replace(position, find.size(), replacement);
  if (line.size() > kMaxStringLength) line.resize(kMaxStringLength);
}

void AddTrailingBackslash(std::string& path) {
  if (!path.empty() && path.back() == '\\') return;
  if (path.size() < kMaxStringLength) path += '\\';
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpcaseChar(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseDosInteger(std::string_view text, int32_t* value) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  bool hex = pos < text.size() && text[pos] == '$';
  if (hex) ++pos;
  if (pos == text.size()) return false;
  // The magnitude in 64 bits; beyond 2^32 nothing fits any more.
  uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    int digit = hex ? HexDigitValue(text[pos])
                    : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0'
                                                           : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    *value = static_cast<int32_t>(bits);
    return true;
  }
  if (negative ? magnitude > 0x80000000ull : magnitude > 0x7FFFFFFFull) {
    return false;
  }
  int64_t signedValue = negative ? -static_cast<int64_t>(magnitude)
                                 : static_cast<int64_t>(magnitude);
  *value = static_cast<int32_t>(signedValue);
  return true;
}

}  // namespace jqt
