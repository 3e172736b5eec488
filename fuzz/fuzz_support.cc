#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace jqt::fuzz {

std::vector<std::string> SplitFields(const uint8_t* data, size_t size,
                                     size_t count) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  while (fields.size() + 1 < count) {
    size_t cut = input.find(kFieldSeparator);
    if (cut == std::string_view::npos) break;
    fields.emplace_back(input.substr(0, cut));
    input.remove_prefix(cut + kFieldSeparator.size());
  }
  fields.emplace_back(input);
  fields.resize(count);
  return fields;
}

uint8_t Control::Next() {
  return pos < bytes.size() ? static_cast<uint8_t>(bytes[pos++]) : 0;
}

std::vector<std::string> ReferenceLines(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string LineOr(const std::vector<std::string>& lines, size_t k,
                   size_t capacity) {
  if (k >= lines.size()) return "";
  return lines[k].substr(0, capacity);
}

std::string Upcased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

bool ReferenceNumber(std::string_view text, bool blanks, bool* negative,
                     bool* hex, uint64_t* size) {
  if (blanks) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  *negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    *negative = text.front() == '-';
    text.remove_prefix(1);
  }
  *hex = !text.empty() && text.front() == '$';
  if (*hex) text.remove_prefix(1);
  if (text.empty()) return false;
  const std::string digits = *hex ? "0123456789ABCDEF" : "0123456789";
  *size = 0;
  for (char c : Upcased(text)) {
    size_t digit = digits.find(c);
    if (digit == std::string::npos) return false;
    *size = *size * digits.size() + digit;
    if (*size >= (uint64_t{1} << 32)) return false;
  }
  return true;
}

void Disagree(const std::string& what) {
  std::fprintf(stderr, "disagreement: %s\n", what.c_str());
  std::abort();
}

}  // namespace jqt::fuzz
